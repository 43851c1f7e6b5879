#include "sim/pass_plan.h"

#include <cmath>

#include "sim/draws.h"

namespace dubrec {
namespace {

// The first pulse that begins at or after `cycles` into the tape (the size when none).
size_t first_pulse_from(const TapeSignal& tape, uint64_t cycles) {
  uint64_t at = 0;
  size_t i = 0;
  while (i < tape.pulses.size() && at < cycles)
    at += tape.pulses[i++];
  return i;
}

}  // namespace

std::vector<TapeMotion> plan_passes(const TapeSignal& tape, const PassSpread& spread) {
  constexpr uint64_t kMsPerSecond = 1000;
  Draws draws(spread.seed);
  std::vector<TapeMotion> plan;
  plan.reserve(spread.passes);
  for (uint32_t p = 0; p < spread.passes; ++p) {
    // Both are drawn on every pass, so that a changed spread leaves the other one's draws.
    double speed_draw = draws.fraction();
    double start_draw = draws.fraction();
    TapeMotion m;
    m.speed_ppm = uint32_t(int64_t(kNominalSpeedPpm) +
                           std::llround((2 * speed_draw - 1) * double(spread.speed_spread_ppm)));
    uint64_t start_ms = uint64_t(start_draw * double(spread.start_spread_ms + 1));
    m.first_pulse = first_pulse_from(tape, start_ms * tape.clock_hz / kMsPerSecond);
    plan.push_back(m);
  }
  return plan;
}

}  // namespace dubrec
