// How well the tape head sits, measured while the tape plays: the wave classes of the last
// second or so of the running capture, as the tape check would find them (its own class
// code: the strongest peak near the format's short length, and the classes drawn around
// it), with the share of waves that fit none and the best spread so far.
//
// The meter reads the capture's entries behind the point the capture has stored (see
// capture/live_capture.h) and the blind spots that are settled by then; it keeps its own
// state and allocates as it likes, so it belongs on another thread than the capture's. It
// measures in tape time: a window ends at every half second of tape, and holds the two
// half seconds before that. Waves that a blind spot may have spoiled are left out, so that
// the PC's stalls do not read as a badly set head; pauses (silences) are no waves at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/blind_spot.h"
#include "check/rom_format.h"
#include "check/tape_check.h"
#include "tap/convert.h"

namespace dubrec {

struct HeadFigures {
  // Short, medium, long, in cycles (8 to a TAP unit); a count of 0: not found in the window.
  std::array<ClassFigure, 3> classes{};
  size_t waves = 0;    // in the window, pauses and uncertain waves left out
  size_t misfits = 0;  // of those, the waves that fit no class
  // The classes found taken together: the root of their variances weighted by their counts,
  // in TAP units. The best is the smallest of any window of the run so far.
  double spread_units = 0;
  std::optional<double> best_spread_units;
  double misfit_share() const { return waves ? double(misfits) / double(waves) : 0.0; }
};

// The figures in one line: "S47.1+-0.6 M66.0+-0.7 L86.2+-0.8 bad 0.1% best+-0.5" with
// `plus_minus` "+-". Every field keeps its width, a class not found shows a dash where its
// centre would stand ("M   -      "), so that a rewritten line stands where the last one
// stood and the columns stay apart.
std::string head_figures_line(const HeadFigures& figures, const char* plus_minus);

class HeadMeter {
 public:
  // TAP units per second, and the TAP platform byte (whose ROM format's lengths to look for).
  HeadMeter(uint32_t freq, uint8_t platform);

  // A capture into `buffer` starts, with entries of `layout`, blind spots in `spots`
  // (nullptr: none noted). The best spread of the captures before is kept.
  void start(const uint8_t* buffer, const EntryLayout& layout, const BlindSpotLog* spots);
  // Takes in the entries before `end`: all written, and the blind spots among them settled.
  // True when a window ended with enough waves to give new figures.
  bool take(const uint8_t* end);
  // The capture ended at `end` (just past its final entry, which ends no pulse). Takes in the
  // rest, and gives figures of what is left since the last window if that is enough.
  bool finish(const uint8_t* end);

  // The last figures of this run, if any.
  const std::optional<HeadFigures>& figures() const { return figures_; }

  // A window needs this many waves to give figures, and a class this many (and 2% of the
  // waves in classes) to count as found: a few stray waves in a class give no spread worth
  // showing.
  static constexpr size_t kMinWindowWaves = 128;
  static constexpr uint64_t kMinClassWaves = 16;

 private:
  void take_entry(const uint8_t* entry);
  void end_wave(uint64_t ticks, uint32_t first_entry, uint32_t last_entry);
  bool uncertain(uint32_t first_entry, uint32_t last_entry);
  bool end_window(bool partial);

  uint32_t freq_;
  const RomFormatRules* rules_;
  std::optional<double> best_;
  std::optional<HeadFigures> figures_;

  const uint8_t* buffer_ = nullptr;
  const uint8_t* next_ = nullptr;  // the next entry to take
  bool every_change_ = false;
  uint16_t previous_ = 0;
  uint8_t last_high_ = 0;
  bool high_ = true;
  bool have_start_ = false;  // a fall was seen: a wave is running
  uint32_t wave_start_ = 0;  // the entry of its fall
  uint64_t stretch_ = 0;     // ticks since that fall
  bool silence_ = false;     // the stretch holds a gap or a wrap marker
  uint64_t tape_ticks_ = 0;  // since the first entry
  uint64_t window_end_ = 0;  // tape ticks at which the running half second ends
  bool fresh_ = false;       // a window gave figures since take() began

  const BlindSpotLog* spots_ = nullptr;
  size_t settled_ = 0;
  size_t spot_ = 0;  // the first spot that may still touch a wave to come

  std::vector<uint64_t> earlier_, current_;  // certain waves of the two half seconds, cycles
  std::vector<uint64_t> window_;
};

}  // namespace dubrec
