#include "sim/head_jitter.h"

#include <algorithm>
#include <cmath>

#include "sim/draws.h"

namespace dubrec {
namespace {

constexpr double kCyclesPerUnit = 8;
// The draws of the head differ from those of the stalls and the passes for the same seed.
constexpr uint64_t kHeadDraws = 0x6865616400000000ull;

}  // namespace

void add_head_jitter(TapeSignal& tape, double units, uint64_t seed) {
  if (units <= 0) return;
  Draws draws(seed ^ kHeadDraws);
  const double cycles = units * kCyclesPerUnit;
  const int64_t shortest = int64_t(kCyclesPerUnit);
  for (uint64_t& pulse : tape.pulses) {
    int64_t jittered = int64_t(pulse) + std::llround(cycles * draws.normal());
    pulse = uint64_t(std::max(jittered, std::min(int64_t(pulse), shortest)));
  }
}

}  // namespace dubrec
