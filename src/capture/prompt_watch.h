// The waits at the prompts: a wait that sees no change of the lines for kPromptHintMs says
// once what may be wrong for this cable and what to do, and goes on waiting (the user may
// only be slow). The prompts and their order stay as they are.
#pragma once

#include <cstdint>
#include <string>

#include "capture/cables.h"

namespace dubrec {

// Between 20 and 30 s: longer than a user takes to reach the datasette, short enough that
// one who waits for a port that cannot show the change is told soon.
inline constexpr uint64_t kPromptHintMs = 25000;

enum class Prompt { stop, play };

// What the lines did since the cable set-up of this recording.
struct LinesSinceSetup {
  uint8_t first = 0;     // the first value read after the set-up
  bool changed = false;  // the read or sense line has changed since
};

// The line for a wait at `prompt` that saw no change; `now` is the value read last. Where the
// lines tell more (an XE1541 or XA1541 set up as the other one holds them low; a control
// register that gives back what was written), it says so.
std::string prompt_hint(const CableLines& cable, Prompt prompt, const LinesSinceSetup& since,
                        uint8_t now);

// Watches one wait at a prompt.
class PromptWatch {
 public:
  PromptWatch(const CableLines& cable, Prompt prompt, LinesSinceSetup& since, uint8_t last);
  // Each value the wait reads; prints the hint once, when it is due.
  void saw(uint8_t value);

 private:
  const CableLines& cable_;
  Prompt prompt_;
  LinesSinceSetup& since_;
  uint8_t last_;
  uint64_t still_since_ms_;
  bool told_ = false;
};

}  // namespace dubrec
