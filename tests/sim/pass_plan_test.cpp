// The passes' start points and motor speeds: nominal without spreads, within the spreads
// with them, the same for the same seed.
#include "sim/pass_plan.h"

#include <gtest/gtest.h>

#include <set>

namespace dubrec {
namespace {

// 10 ms pulses at 1 MHz: pulse n begins n * 10 ms into the tape.
TapeSignal even_tape() {
  return {std::vector<uint64_t>(1000, 10000), 1000000, false};
}

TEST(PassPlan, WithoutSpreadsEveryPassIsTheNominalPlayFromTheStart) {
  std::vector<TapeMotion> plan = plan_passes(even_tape(), {4, 0, 0, 77});
  ASSERT_EQ(plan.size(), 4u);
  for (const TapeMotion& m : plan)
    EXPECT_EQ(m, TapeMotion{}) << m.first_pulse << " " << m.speed_ppm;
}

TEST(PassPlan, PassesDifferWithinTheirSpreads) {
  const PassSpread spread{200, 5000, 300, 12345};
  std::vector<TapeMotion> plan = plan_passes(even_tape(), spread);
  ASSERT_EQ(plan.size(), 200u);
  std::set<uint32_t> speeds;
  std::set<size_t> starts;
  for (const TapeMotion& m : plan) {
    EXPECT_GE(m.speed_ppm, kNominalSpeedPpm - 5000);
    EXPECT_LE(m.speed_ppm, kNominalSpeedPpm + 5000);
    EXPECT_LE(m.first_pulse, 30u) << "the first pulse at or after 300 ms";
    speeds.insert(m.speed_ppm);
    starts.insert(m.first_pulse);
  }
  // Both spreads are used from end to end, not only near the middle.
  EXPECT_GT(speeds.size(), 150u);
  EXPECT_LT(*speeds.begin(), kNominalSpeedPpm - 4000);
  EXPECT_GT(*speeds.rbegin(), kNominalSpeedPpm + 4000);
  // Pulse k begins 10 k ms in: a point in (10 (k - 1), 10 k] ms starts there.
  EXPECT_GE(starts.size(), 29u);
  EXPECT_EQ(*starts.rbegin(), 30u);
}

TEST(PassPlan, TheSeedDecides) {
  const TapeSignal tape = even_tape();
  std::vector<TapeMotion> a = plan_passes(tape, {8, 3000, 100, 1});
  EXPECT_EQ(plan_passes(tape, {8, 3000, 100, 1}), a);
  EXPECT_NE(plan_passes(tape, {8, 3000, 100, 2}), a);
  // Pinned down (SplitMix64 from seed 1), so that a seed reported by one machine repeats
  // on another: 75 ms, 44 ms and 77 ms into the tape.
  EXPECT_EQ(a[0], (TapeMotion{8, 1000399}));
  EXPECT_EQ(a[1], (TapeMotion{5, 1002826}));
  EXPECT_EQ(a[2], (TapeMotion{8, 999666}));
  std::vector<TapeMotion> longer = plan_passes(tape, {9, 3000, 100, 1});
  EXPECT_EQ(std::vector<TapeMotion>(longer.begin(), longer.begin() + 8), a)
      << "more passes leave the first ones as they were";
}

TEST(PassPlan, AStartBeyondTheTapePlaysNothing) {
  TapeSignal tape{{10000, 10000}, 1000000, false};  // 20 ms
  for (const TapeMotion& m : plan_passes(tape, {50, 0, 1000, 9}))
    EXPECT_LE(m.first_pulse, 2u);
}

}  // namespace
}  // namespace dubrec
