// The simulated head's jitter: a normal spread of the size asked for, the same for the same
// seed, and never a pulse too short to be one.
#include "sim/head_jitter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dubrec {
namespace {

// 20000 pulses of 48 TAP units.
TapeSignal even_tape() {
  return {std::vector<uint64_t>(20000, 48 * 8), 985248, false};
}

struct Spread {
  double mean = 0, deviation = 0, beyond_two = 0;  // in TAP units; share beyond 2 deviations
};

Spread spread_of(const TapeSignal& tape, const TapeSignal& original) {
  Spread s;
  double n = double(tape.pulses.size()), sum = 0, squares = 0;
  for (size_t i = 0; i < tape.pulses.size(); ++i) {
    double d = (double(tape.pulses[i]) - double(original.pulses[i])) / 8;
    sum += d;
    squares += d * d;
  }
  s.mean = sum / n;
  s.deviation = std::sqrt(squares / n - s.mean * s.mean);
  for (size_t i = 0; i < tape.pulses.size(); ++i)
    s.beyond_two += std::abs((double(tape.pulses[i]) - double(original.pulses[i])) / 8 - s.mean) >
                    2 * s.deviation;
  s.beyond_two /= n;
  return s;
}

class HeadJitter : public testing::TestWithParam<double> {};

TEST_P(HeadJitter, SpreadsEachPulseNormallyByTheUnitsGiven) {
  const double units = GetParam();
  TapeSignal tape = even_tape();
  add_head_jitter(tape, units, 9);
  Spread s = spread_of(tape, even_tape());
  EXPECT_NEAR(s.mean, 0, 0.05);
  EXPECT_NEAR(s.deviation, units, 0.03 * units + 0.01);
  // A normal spread has 4.6% beyond two deviations; a uniform one none.
  EXPECT_NEAR(s.beyond_two, 0.046, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Units, HeadJitter, testing::Values(0.5, 1.0, 3.0));

TEST(HeadJitter, IsTheSameForTheSameSeedAndNoneForNoUnits) {
  TapeSignal a = even_tape(), b = even_tape(), c = even_tape(), none = even_tape();
  add_head_jitter(a, 2, 7);
  add_head_jitter(b, 2, 7);
  add_head_jitter(c, 2, 8);
  add_head_jitter(none, 0, 7);
  EXPECT_EQ(a.pulses, b.pulses);
  EXPECT_NE(a.pulses, c.pulses);
  EXPECT_EQ(none.pulses, even_tape().pulses);
}

TEST(HeadJitter, LeavesNoPulseShorterThanAUnit) {
  TapeSignal tape{std::vector<uint64_t>(5000, 24), 985248, true};
  tape.pulses.push_back(3);  // shorter than a unit already: it gets no shorter
  add_head_jitter(tape, 50, 3);
  for (size_t i = 0; i + 1 < tape.pulses.size(); ++i)
    ASSERT_GE(tape.pulses[i], 8u) << i;
  EXPECT_GE(tape.pulses.back(), 3u);
}

}  // namespace
}  // namespace dubrec
