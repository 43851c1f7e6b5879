// Giving the CPU away between edges, with the blind-spot watch, on a capture loop of a few
// lines against a clock in nanoseconds: each pass looks at the line (and may sleep first),
// latches the timer and stores an entry where the line changed. The tapes are tables of
// half waves; what is checked is what the capture and its user get: the share of the CPU
// left to others, the edges seen late, and that every edge seen more than a unit late has a
// blind spot at its entry.
#include "hw/give_way.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace dubrec {
namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kUnit = 8120;  // one TAP unit at C64 PAL, in ns
constexpr uint64_t kPass = 1 * kUs;

struct LoopCase {
  const char* name;
  std::vector<uint64_t> halves_us;  // played over and over
  uint64_t late_us;                 // every wake-up this late
  bool sleeps_after_edges;          // some sleeps are taken after edges in safe gaps
  uint64_t late_at_most;            // edges that came while the capture slept
};

void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

struct LoopResult {
  uint64_t ran = 0, slept = 0;
  uint64_t edges = 0, late_edges = 0, late_unmarked = 0, lost = 0;
  GiveWayFigures figures;
};

LoopResult run_loop(const LoopCase& c, uint64_t seconds) {
  std::vector<uint8_t> buffer(1 << 20);
  uint8_t* write_position = buffer.data();
  BlindSpotLog log(1 << 16);
  log.threshold = kUnit;
  log.quiet_floor = 8 * kUnit;
  BlindSpotWatch watch;
  watch.track(buffer.data(), &write_position);
  GiveWay give_way;
  uint64_t t = 1000 * kUs;
  watch.arm(log, t);
  give_way.arm({1000000000, log.quiet_floor, 0.1}, t);
  LoopResult r;
  uint64_t end = t + seconds * 1000000000;
  uint64_t next_edge = t + c.halves_us[0] * kUs;
  size_t half = 0;
  std::vector<std::pair<uint32_t, uint64_t>> late;  // entry, lateness
  while (t < end) {
    uint64_t sleep = give_way.sleep_before_look(t, watch);
    if (sleep) {
      uint64_t woke = t + sleep + c.late_us * kUs;
      give_way.woke(t, sleep, woke);
      r.slept += woke - t;
      t = woke;
    }
    watch.line_read(t);
    bool changed = next_edge <= t;
    uint64_t edge = next_edge;
    t += kPass / 2;
    watch.latch(t, 0);
    if (changed) {
      // Two edges in one look would be a lost wave.
      r.lost += next_edge + c.halves_us[(half + 1) % c.halves_us.size()] * kUs <= t - kPass / 2;
      if (t - edge > kUnit)
        late.push_back({uint32_t((write_position - buffer.data()) / 2), t - edge});
      write_position += 2;
      ++r.edges;
      half = (half + 1) % c.halves_us.size();
      next_edge = edge + c.halves_us[half] * kUs;
    }
    t += kPass / 2;
    r.ran += kPass;
  }
  watch.disarm();
  give_way.disarm();
  r.late_edges = late.size();
  for (auto [entry, lateness] : late) {
    bool marked = false;
    for (const BlindSpot& spot : log.spots())
      marked |= spot.entry == entry && spot.window >= lateness;
    r.late_unmarked += !marked;
  }
  r.figures = give_way.figures();
  return r;
}

class GiveWayLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(GiveWayLoop, LeavesOthersTheirShareAndMarksEveryLateEdge) {
  const LoopCase& c = GetParam();
  LoopResult r = run_loop(c, 2);
  ASSERT_GT(r.ran, 0u);
  double share = double(r.slept) / double(r.slept + r.ran);
  EXPECT_GE(share, 0.1) << "the others' share of the CPU";
  EXPECT_EQ(r.late_unmarked, 0u) << r.late_edges << " edges seen late";
  EXPECT_EQ(r.lost, 0u);
  EXPECT_EQ(r.figures.sleeps_after_edges > 0, c.sleeps_after_edges);
  EXPECT_LE(r.late_edges, c.late_at_most)
      << r.late_edges << " of " << r.edges << " late, sleeps after edges "
      << r.figures.sleeps_after_edges << " in pauses " << r.figures.sleeps_in_pauses;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Tapes, GiveWayLoop, testing::Values(
    // The standard format's half waves: short, medium and long. Only before the first eight
    // pulses are known may an edge come in a sleep for the share.
    LoopCase{"rom_half_waves", {195, 195, 268, 268, 350, 350}, 5, true, 8},
    LoopCase{"rom_half_waves_late_wake_ups", {195, 195, 268, 268, 350, 350}, 40, true, 8},
    LoopCase{"full_waves_of_the_c64s_interface", {390, 536, 700}, 5, true, 8},
    // A pause: nothing comes, the capture sleeps at set intervals.
    LoopCase{"silence", {3000000}, 5, false, 0},
    // Half waves of the quiet floor (8 units): the sleeps after edges shrink to fit.
    LoopCase{"fastest_format", {65}, 5, true, 0},
    // Long pulses (over 4 ms: a pause): sleeps at set intervals (after an edge where one
    // comes when the share is due), and now and then an edge comes in one.
    LoopCase{"pulses_of_a_pause", {5000}, 5, true, 100},
    LoopCase{"long_data_pulses", {2500}, 5, true, 8}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A capture's watch and giving way, armed on demand at `start` as the Linux PC arms them.
struct OnDemand {
  OnDemand(uint64_t start, bool may_stop) : log(1 << 16) {
    log.threshold = kUnit;
    log.quiet_floor = 8 * kUnit;
    watch.arm(log, start);
    give_way.arm({1000000000, log.quiet_floor, 0.1, true, may_stop}, start);
  }
  BlindSpotLog log;
  BlindSpotWatch watch;
  GiveWay give_way;
};

// Armed on demand, the capture polls without sleeping until its looks show another task on
// the CPU: a hole of a scheduler's slice, or a few shorter ones close together. The holes an
// idle CPU's interrupts leave now and then are no such sign.
struct HoleCase {
  const char* name;
  std::vector<std::pair<uint64_t, uint64_t>> holes;  // at ms into the capture, for us
  int64_t others_at_ms;  // when they are seen, at the end of a hole; -1: never
};

void PrintTo(const HoleCase& c, std::ostream* os) {
  *os << c.name;
}

class GiveWayOnDemand : public testing::TestWithParam<HoleCase> {};

TEST_P(GiveWayOnDemand, StartsGivingWayOnlyOnceAnotherTaskWantsTheCpu) {
  const HoleCase& c = GetParam();
  uint64_t start = 1000 * kUs;
  OnDemand capture(start, false);
  BlindSpotWatch& watch = capture.watch;
  GiveWay& give_way = capture.give_way;
  size_t next_hole = 0;
  uint64_t end = start + 3000000 * kUs;
  uint64_t t = start;
  for (; t < end && !give_way.others_came(); t += kPass) {
    if (next_hole < c.holes.size() && t >= start + c.holes[next_hole].first * 1000 * kUs)
      t += c.holes[next_hole++].second * kUs;
    ASSERT_EQ(give_way.sleep_before_look(t, watch), 0u) << "no sleep before another task came";
    watch.line_read(t);
  }
  EXPECT_FALSE(give_way.giving());
  if (c.others_at_ms < 0) {
    EXPECT_FALSE(give_way.others_came());
    return;
  }
  ASSERT_TRUE(give_way.others_came());
  EXPECT_EQ((t - kPass - start) / (1000 * kUs), uint64_t(c.others_at_ms));
  give_way.start_giving(t);
  uint64_t sleeps = 0;
  for (uint64_t until = t + 100000 * kUs; t < until; t += kPass) {
    uint64_t sleep = give_way.sleep_before_look(t, watch);
    if (sleep) give_way.woke(t, sleep, t + sleep);
    t += sleep;
    sleeps += sleep != 0;
    watch.line_read(t);
  }
  EXPECT_GT(sleeps, 0u) << "it gives way from then on";
  EXPECT_TRUE(give_way.figures().others_came);
  EXPECT_EQ(give_way.figures().others_came_after / (1000 * kUs), uint64_t(c.others_at_ms));
}

// Once it gives way where it may stop, it reads the CPU's idle time each second: sleeps that
// went by idle twice in a row mean the other task has gone. A CPU whose idle time cannot be
// read keeps the capture giving way.
struct IdleCase {
  const char* name;
  std::vector<double> idle_of_slept;  // per second: the share of the sleeps the CPU idled
  bool readable;
  int alone_after_s;  // -1: never
};

void PrintTo(const IdleCase& c, std::ostream* os) {
  *os << c.name;
}

class GiveWayStopping : public testing::TestWithParam<IdleCase> {};

TEST_P(GiveWayStopping, OnceTheSleepsWentByIdle) {
  const IdleCase& c = GetParam();
  uint64_t t = 1000 * kUs;
  OnDemand capture(t, true);
  BlindSpotWatch& watch = capture.watch;
  GiveWay& give_way = capture.give_way;
  give_way.start_giving(t);
  uint64_t idle = 0, slept_before = 0;
  int alone_after = -1;
  for (size_t second = 0; second <= c.idle_of_slept.size() && alone_after < 0; ++second) {
    if (give_way.idle_check_due(t)) {
      uint64_t slept = give_way.figures().slept - slept_before;
      slept_before = give_way.figures().slept;
      if (second > 0) idle += uint64_t(double(slept) * c.idle_of_slept[second - 1]);
      give_way.cpu_idle(t, c.readable ? std::optional<uint64_t>(idle) : std::nullopt);
      if (give_way.alone_again()) alone_after = int(second);
    }
    for (uint64_t end = t + 1000000 * kUs; t < end; t += kPass) {
      uint64_t sleep = give_way.sleep_before_look(t, watch);
      if (sleep) give_way.woke(t, sleep, t + sleep);
      t += sleep;
      watch.line_read(t);
    }
  }
  EXPECT_EQ(alone_after, c.alone_after_s);
  if (alone_after < 0) return;
  give_way.stop_giving(t);
  EXPECT_FALSE(give_way.giving());
  EXPECT_EQ(give_way.sleep_before_look(t + kPass, watch), 0u);
  EXPECT_EQ(give_way.figures().alone_again, 1u);
  // The task comes back: the capture gives way again, and for good.
  give_way.start_giving(t + kPass);
  EXPECT_FALSE(give_way.idle_check_due(t + 10 * kPass));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Idle, GiveWayStopping, testing::Values(
    IdleCase{"the_others_took_every_sleep", {0, 0, 0, 0}, true, -1},
    IdleCase{"the_others_went_after_a_second", {0, 1, 1, 1}, true, 3},
    IdleCase{"the_others_came_back_in_between", {1, 0, 1, 0, 1}, true, -1},
    IdleCase{"most_of_the_sleeps_went_by_idle", {0.6, 0.6}, true, 2},
    IdleCase{"a_third_did_another_task_used_the_rest", {0.3, 0.3, 0.3}, true, -1},
    IdleCase{"no_reading", {1, 1, 1}, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Holes, GiveWayOnDemand, testing::Values(
    HoleCase{"none", {}, -1},
    HoleCase{"an_interrupt_now_and_then", {{100, 250}, {900, 250}, {2100, 290}}, -1},
    HoleCase{"a_slice_of_another_task", {{700, 1000}}, 701},
    HoleCase{"two_short_holes_in_a_second", {{100, 300}, {500, 400}}, -1},
    HoleCase{"three_short_holes_in_a_second", {{100, 300}, {500, 400}, {1000, 350}}, 1000},
    HoleCase{"three_short_holes_in_three_seconds", {{100, 300}, {1200, 400}, {2400, 350}}, -1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace dubrec
