// A gap between two reads of the port split into the sleeps the reading thread asked for
// and the rest, as the stand-in's datasette counts it from the reads and sleeps it is told.
#include "realtime/reader_sleeps.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "realtime/realtime_datasette.h"

namespace dubrec::realtime {
namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kT0 = 5000 * kMs;
constexpr ThreadId kReader = 1;
constexpr ThreadId kOther = 2;
constexpr uint64_t kStepUs = 3;  // the reads around the gap

// A sleep in a gap, in microseconds from the read that begins the gap.
struct SleepIn {
  ThreadId thread;
  uint64_t start_us, asked_us, back_us;
};

struct SplitCase {
  const char* name;
  uint64_t at_us;   // the read that begins the gap, from the start of the signal
  uint64_t gap_us;  // to the read that ends it
  std::vector<SleepIn> sleeps;
  // Expected, over the pass.
  uint64_t sleeps_counted;
  uint64_t slept_us;
  uint64_t unplanned_over_10us;
  uint64_t unplanned_over_100us;
  uint64_t longest_unplanned_us;
  uint64_t edges_during_sleeps;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

// Reads the stopped tape by `thread` every millisecond from kT0 until the user presses PLAY:
// the start of the signal.
uint64_t play(RealtimeDatasette& d, ThreadId thread) {
  for (uint64_t t = kT0; d.passes().empty(); t += kMs) {
    d.sleeps().read_by(thread);
    d.read_at(t);
  }
  return d.passes()[0].signal_start_ns;
}

class GapSplitByTheSleeps : public testing::TestWithParam<SplitCase> {};

// The tape of the datasette's own tests: edges at 0, 0.4, 0.8, 1.6, 2.4, 3.6 and 4.8 ms into
// the signal. The program reads every 3 us but for the case's gap, in which it sleeps.
TEST_P(GapSplitByTheSleeps, LeavesTheUnplannedRest) {
  const SplitCase& c = GetParam();
  TapeSignal tape{{800, 1600, 2400}, 1000000, false};
  RealtimeDatasette d(tape, UserTiming{}, {TapeMotion{}});
  const uint64_t start = play(d, kReader);
  auto read = [&](uint64_t t) {
    d.sleeps().read_by(kReader);
    d.read_at(t);
  };
  auto reads = [&](uint64_t from, uint64_t to) {
    for (uint64_t t = from; t <= to; t += kStepUs * kUs)
      read(t);
  };
  const uint64_t gap_from = start + c.at_us * kUs;
  const uint64_t gap_to = gap_from + c.gap_us * kUs;
  reads(start - kMs, gap_from);
  read(gap_from);
  for (const SleepIn& s : c.sleeps)
    d.sleeps().slept(
        s.thread, Sleep{gap_from + s.start_us * kUs, s.asked_us * kUs, gap_from + s.back_us * kUs});
  reads(gap_to, d.passes()[0].signal_end_ns + kMs);

  const PassRecord& r = d.passes()[0];
  EXPECT_EQ(r.split.sleeps, c.sleeps_counted);
  EXPECT_EQ(r.split.slept_ns, c.slept_us * kUs);
  EXPECT_EQ(r.split.unplanned.over_short, c.unplanned_over_10us);
  EXPECT_EQ(r.split.unplanned.over_long, c.unplanned_over_100us);
  EXPECT_EQ(r.split.unplanned.longest_ns, c.longest_unplanned_us * kUs);
  EXPECT_EQ(r.split.edges_during_sleeps, c.edges_during_sleeps);
  // The gaps themselves keep their meaning, sleeps or not.
  EXPECT_EQ(r.gaps.over_short, c.gap_us > 10 ? 1u : 0u);
  EXPECT_EQ(r.gaps.over_long, c.gap_us > 100 ? 1u : 0u);
  EXPECT_EQ(r.gaps.longest_ns, c.gap_us * kUs);
  EXPECT_EQ(r.edges_played, 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, GapSplitByTheSleeps,
    testing::Values(
        // name, gap at, gap; sleeps; sleeps, slept, unplanned >10 and >100 us, longest, edges
        SplitCase{"no_sleep", 1000, 150, {}, 0, 0, 1, 1, 150, 0},
        SplitCase{"a_sleep_of_its_length", 1000, 150, {{kReader, 2, 146, 148}}, 1, 146, 0, 0, 4, 0},
        SplitCase{"a_sleep_that_overran", 1000, 150, {{kReader, 2, 100, 148}}, 1, 100, 1, 0, 50, 0},
        SplitCase{
            "a_stall_before_a_sleep", 1000, 223, {{kReader, 120, 100, 221}}, 1, 100, 1, 1, 123, 0},
        SplitCase{"a_sleep_cut_short", 1000, 150, {{kReader, 2, 500, 148}}, 1, 146, 0, 0, 4, 0},
        SplitCase{"two_sleeps",
                  1000,
                  150,
                  {{kReader, 2, 60, 63}, {kReader, 70, 70, 148}},
                  2,
                  130,
                  1,
                  0,
                  20,
                  0},
        SplitCase{
            "a_sleep_by_another_thread", 1000, 150, {{kOther, 2, 146, 148}}, 0, 0, 1, 1, 150, 0},
        SplitCase{"an_edge_in_a_sleep", 1500, 200, {{kReader, 2, 190, 196}}, 1, 190, 0, 0, 10, 1},
        SplitCase{"an_edge_in_the_lateness_of_a_wake_up",
                  1500,
                  200,
                  {{kReader, 2, 90, 196}},
                  1,
                  90,
                  1,
                  1,
                  110,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// Sleeps in a gap outside the signal are no blind spot of the capture, and a read ends the
// gap they were in: they do not spill into the next one.
TEST(GapSplit, SleepsOutsideTheSignalAreNotCounted) {
  TapeSignal tape{{800}, 1000000, false};
  RealtimeDatasette d(tape, UserTiming{}, {TapeMotion{}});
  const uint64_t start = play(d, kReader);
  d.read_at(start - 500 * kMs);
  d.sleeps().slept(kReader, Sleep{start - 500 * kMs, 400 * kMs, start - 100 * kMs});
  d.read_at(start - 99 * kMs);
  for (uint64_t t = start - 5 * kUs; t <= start + 2 * kMs; t += 5 * kUs)
    d.read_at(t);
  const PassRecord& r = d.passes()[0];
  EXPECT_EQ(r.split.sleeps, 0u);
  EXPECT_EQ(r.split.slept_ns, 0u);
  EXPECT_EQ(r.split.unplanned.longest_ns, 5 * kUs);
}

// Before the first read no thread is the reader: no sleep counts.
TEST(ReaderSleeps, NoThreadIsTheReaderBeforeTheFirstRead) {
  ReaderSleeps s;
  s.slept(kReader, Sleep{0, 100, 100});
  EXPECT_EQ(s.count(), 0u);
  s.read_by(kReader);
  EXPECT_TRUE(s.is_reader(kReader));
  s.read_by(kOther);
  EXPECT_FALSE(s.is_reader(kReader)) << "the reading moved to another thread";
  EXPECT_TRUE(s.is_reader(kOther));
}

}  // namespace
}  // namespace dubrec::realtime
