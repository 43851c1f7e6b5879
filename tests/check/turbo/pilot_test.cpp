// The search for runs of pulses where a short pilot may start, 64 at a step, against a walk
// pulse by pulse, on random tapes: runs that cross a step, that end at the tape's end, and
// runs as long as the most it looks for.
#include "check/turbo/pilot.h"

#include <gtest/gtest.h>

#include <random>

namespace dubrec::test {
namespace {

// The first run of `n` in [low, high] that starts in [from, stop), and where it really
// ends, pulse by pulse.
std::optional<UnitRun> walk(const std::vector<uint64_t>& waves, size_t from, size_t stop,
                            uint8_t low, uint8_t high, size_t n) {
  auto in = [&](size_t i) { return waves[i] / 8 >= low && waves[i] / 8 <= high; };
  for (size_t b = from; b < stop; ++b) {
    size_t e = b;
    while (e < waves.size() && in(e))
      ++e;
    if (e - b >= n) return UnitRun{b, e};
    b = e;  // no run of n starts inside this one
  }
  return std::nullopt;
}

struct RunCase {
  const char* name;
  size_t n;
  int in_range_percent;  // of the pulses
};
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class UnitRuns : public testing::TestWithParam<RunCase> {};

TEST_P(UnitRuns, AreTheOnesAWalkFinds) {
  const RunCase& c = GetParam();
  std::mt19937 rng(unsigned(c.n * 101 + c.in_range_percent));
  for (int round = 0; round < 200; ++round) {
    std::vector<uint64_t> waves(50 + rng() % 400);
    for (uint64_t& w : waves)
      w = 8 * (int(rng() % 100) < c.in_range_percent ? 30 + rng() % 11 : 60 + rng() % 20);
    TapeUnits units(waves);
    size_t from = rng() % waves.size(), stop = from + rng() % (waves.size() - from + 1);
    std::optional<UnitRun> got = next_unit_run(units, from, stop, waves.size(), 30, 40, c.n);
    std::optional<UnitRun> want = walk(waves, from, stop, 30, 40, c.n);
    SCOPED_TRACE(testing::Message() << "round " << round << ", from " << from << " to " << stop);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->begin, want->begin);
    // The end is looked for as far as `stop`, a step at a time.
    if (want->end <= stop) {
      EXPECT_EQ(got->end, want->end);
    } else {
      EXPECT_GE(got->end, stop);
      EXPECT_LE(got->end, want->end);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnitRuns,
                         testing::Values(RunCase{"one_pulse", 1, 20}, RunCase{"five", 5, 70},
                                         RunCase{"a_dozen", 12, 85}, RunCase{"three_bytes", 24, 95},
                                         RunCase{"most_of_a_step", 63, 99},
                                         RunCase{"a_whole_step", 64, 99}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
