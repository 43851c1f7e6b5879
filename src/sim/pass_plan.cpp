#include "sim/pass_plan.h"

#include <cmath>

namespace dubrec {
namespace {

// SplitMix64: small, and defined by its few lines, so a seed means the same everywhere
// (the standard library's distributions are not pinned down across implementations).
class Draws {
 public:
  explicit Draws(uint64_t seed) : state_(seed) {}
  // Uniform in [0, 1), from the top 53 bits.
  double fraction() { return double(next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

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
