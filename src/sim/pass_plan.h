// Where each pass of the tape starts and how fast its motor runs. A user who rewinds never
// finds the same spot twice, and no two plays run at quite the same speed; the draws come
// from a seed, so that a run can be repeated exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/tape_player.h"
#include "sim/tape_signal.h"

namespace dubrec {

struct PassSpread {
  uint32_t passes = 1;
  uint32_t speed_spread_ppm = 0;  // each speed lies within nominal +- this
  uint32_t start_spread_ms = 0;   // each pass starts at the first pulse at or after a point
                                  // up to this far into the tape
  uint64_t seed = 1;
};

// One motion per pass. Without spreads every pass starts at the first pulse at the nominal
// speed. The same tape, spread and seed give the same plan on any machine.
std::vector<TapeMotion> plan_passes(const TapeSignal& tape, const PassSpread& spread);

}  // namespace dubrec
