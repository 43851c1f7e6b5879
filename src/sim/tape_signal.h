// What is recorded on a tape, as the datasette plays it: pulse lengths in cycles of the
// clock of the machine the tape was made for.
#pragma once

#include <cstdint>
#include <vector>

#include "tap/tap_reader.h"

namespace dubrec {

struct TapeSignal {
  // Full waves: each pulse falls, stays low for half its length, rises and stays high for
  // the rest. Half waves: the entries alternate a low and a high phase, low first.
  std::vector<uint64_t> pulses;
  uint32_t clock_hz = kTapClockHz[0][0];
  bool half_wave = false;
};

inline TapeSignal tape_signal_of(const TapFile& tap) {
  return {tap.pulses, tap.header.clock_hz, tap.half_wave()};
}

}  // namespace dubrec
