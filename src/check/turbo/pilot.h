// Pilots of turbo formats: where a stretch of a tape repeats itself, and where in it a
// format's own pilot lies, with the tape's speed measured on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "check/tape_units.h"
#include "check/turbo/format.h"
#include "check/turbo/reader.h"

namespace dubrec {

// A pilot is taken for a format only where its pulses are at most this much longer or
// shorter than the format's: a tape up to 10 % fast or slow.
inline constexpr double kTurboSpeedLimit = 0.10;

// A stretch [start, stop) in which each pulse has about the length of the one before it,
// or of the one 8 or 9 before it (a bit pilot, or a pilot byte of 8 or 9 pulses), for at
// least kPeriodicRun pulses.
struct PeriodicStretch {
  size_t start = 0, stop = 0;
};
inline constexpr size_t kPeriodicRun = 128;

// The first such stretch from `pos` on, looking at no pulse at or past `end`.
std::optional<PeriodicStretch> next_periodic(const TapeUnits& tape, size_t end, size_t pos);

// Where a short pilot may be: the first run of at least `n` (at most 64) units from `low`
// to `high`, one after another, that starts in [from, stop), and where it ends (looked for
// as far as `stop`, and never at or past `end`). Found 64 units a step: most of a tape is
// no such run.
struct UnitRun {
  size_t begin = 0, end = 0;
};
std::optional<UnitRun> next_unit_run(const TapeUnits& tape, size_t from, size_t stop, size_t end,
                                     uint8_t low, uint8_t high, size_t n);

struct PilotFound {
  size_t begin = 0;  // its first pulse
  size_t count = 0;  // pulses of a bit pilot, bytes of a byte pilot
  // The tape's pulses over the format's (the clock ratio taken out): below 1 it runs fast.
  double stretch = 1;
  size_t after = 0;  // the first pulse past it: a bit pilot's sync bit, a byte pilot's next byte
};

// Where a format's pilot is looked for. `nominal` holds the format's lengths at the tape's
// clock, unstretched.
struct PilotSearch {
  const TapeUnits& tape;
  size_t end = 0;
  const TurboFormat& format;
  const TurboClasses& nominal;
  double clock_ratio = 1;
};

// A pilot that starts in [from, stop), at least `min` long (pulses or bytes, as the
// format's pilot is counted), with pulses within kTurboSpeedLimit of the format's. A bit
// pilot's run may reach far past `stop`: `walked` is set to where the last run looked at
// ended, which a later search of the same run need not walk again.
std::optional<PilotFound> find_bit_pilot(const PilotSearch& s, size_t from, size_t stop,
                                         uint16_t min, size_t& walked);
std::optional<PilotFound> find_byte_pilot(const PilotSearch& s, size_t from, size_t stop,
                                          uint8_t byte, uint16_t min);

}  // namespace dubrec
