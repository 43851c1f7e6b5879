// The real-time datasette and its user, driven by reads at chosen instants: when the keys
// are pressed, where the edges fall, what the records say.
#include "realtime/realtime_datasette.h"

#include <gtest/gtest.h>

namespace dubrec::realtime {
namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kT0 = 5000 * kMs;  // the program's first read

// At 1 MHz a cycle is a microsecond: full waves of 0.8, 1.6 and 2.4 ms.
TapeSignal short_tape() {
  return {{800, 1600, 2400}, 1000000, false};
}

UserTiming timing(bool running = false) {
  UserTiming t;
  t.running_at_start = running;
  t.reaction_ns = 300 * kMs;
  t.lead_in_ns = 1500 * kMs;
  t.tail_ns = 500 * kMs;
  return t;
}

// Reads every `step` from `from` up to and including `to`; the levels of the last read.
LineLevels read_through(RealtimeDatasette& d, uint64_t from, uint64_t to, uint64_t step) {
  LineLevels l;
  for (uint64_t t = from; t <= to; t += step)
    l = d.read_at(t);
  return l;
}

// The read line just before and at an edge due `at` (rounded down to the ns by at most 2).
void expect_edge(RealtimeDatasette& d, uint64_t at, uint8_t level) {
  EXPECT_EQ(d.read_at(at - 2).read, level ^ 1) << "just before the edge at " << at;
  EXPECT_EQ(d.read_at(at).read, level) << "at the edge at " << at;
}

TEST(RealtimeDatasette, AStoppedTapeIsPlayedOnceTheProgramHasReadItForAReaction) {
  TapeSignal tape = short_tape();
  RealtimeDatasette d(tape, timing(), {TapeMotion{}});
  EXPECT_EQ(read_through(d, kT0, kT0 + 299 * kMs, kMs).sense, kSenseStopped);
  EXPECT_EQ(d.read_at(kT0 + 300 * kMs).sense, kSenseRunning);
  ASSERT_EQ(d.passes().size(), 1u);
  const PassRecord& r = d.passes()[0];
  EXPECT_EQ(r.play_ns, kT0 + 300 * kMs);
  const uint64_t start = r.play_ns + 1500 * kMs;
  EXPECT_EQ(r.signal_start_ns, start);
  EXPECT_NEAR(double(r.signal_end_ns), double(start + 4800 * kUs), 2.0);
  EXPECT_EQ(r.edges_on_tape, 7u);

  EXPECT_EQ(read_through(d, kT0 + 301 * kMs, start - kMs, 10 * kMs).read, kLineHigh);
  // Three full waves, and the fall that ends the last one.
  for (auto [at, level] : {std::pair{start, kLineLow},
                           {start + 400 * kUs, kLineHigh},
                           {start + 800 * kUs, kLineLow},
                           {start + 1600 * kUs, kLineHigh},
                           {start + 2400 * kUs, kLineLow},
                           {start + 3600 * kUs, kLineHigh},
                           {start + 4800 * kUs, kLineLow}})
    expect_edge(d, at, level);
  EXPECT_EQ(d.passes()[0].edges_played, 7u);

  const uint64_t stop = r.signal_end_ns + 500 * kMs;
  EXPECT_EQ(d.read_at(stop - 1).sense, kSenseRunning);
  EXPECT_EQ(d.read_at(stop).sense, kSenseStopped);
  EXPECT_TRUE(d.passes()[0].stopped);
  EXPECT_EQ(d.passes()[0].stop_ns, stop);
  // One pass was planned: the tape stays stopped however long the program reads.
  EXPECT_EQ(read_through(d, stop, stop + 3000 * kMs, kMs).sense, kSenseStopped);
  EXPECT_EQ(d.passes().size(), 1u);
  EXPECT_FALSE(d.stop_pressed_ns());
}

TEST(RealtimeDatasette, ATapeRunningAtTheStartIsStoppedAReactionAfterTheFirstRead) {
  TapeSignal tape = short_tape();
  RealtimeDatasette d(tape, timing(true), {TapeMotion{}});
  EXPECT_EQ(read_through(d, kT0, kT0 + 299 * kMs, kMs).sense, kSenseRunning);
  EXPECT_EQ(d.read_at(kT0 + 300 * kMs).sense, kSenseStopped);
  EXPECT_EQ(d.stop_pressed_ns(), kT0 + 300 * kMs);
  EXPECT_EQ(read_through(d, kT0 + 301 * kMs, kT0 + 599 * kMs, kMs).sense, kSenseStopped);
  EXPECT_EQ(d.read_at(kT0 + 600 * kMs).sense, kSenseRunning)
      << "PLAY a reaction after the first read of the stopped tape";
  EXPECT_EQ(d.passes().at(0).play_ns, kT0 + 600 * kMs);
  EXPECT_EQ(d.first_read_ns(), kT0);
}

TEST(RealtimeDatasette, ReadsWithShortPausesKeepTheUserWatching) {
  TapeSignal tape = short_tape();
  RealtimeDatasette d(tape, timing(), {TapeMotion{}});
  EXPECT_EQ(read_through(d, kT0, kT0 + 270 * kMs, 90 * kMs).sense, kSenseStopped);
  EXPECT_EQ(d.read_at(kT0 + 360 * kMs).sense, kSenseRunning);
  EXPECT_EQ(d.passes().at(0).play_ns, kT0 + 300 * kMs) << "pressed while the program was away";
}

TEST(RealtimeDatasette, APauseInTheReadsStartsTheWatchOver) {
  TapeSignal tape = short_tape();
  RealtimeDatasette d(tape, timing(), {TapeMotion{}});
  d.read_at(kT0);
  const uint64_t back = kT0 + 250 * kMs;  // away for longer than kReadPauseNs
  EXPECT_EQ(read_through(d, back, back + 299 * kMs, kMs).sense, kSenseStopped);
  EXPECT_EQ(d.read_at(back + 300 * kMs).sense, kSenseRunning);
  EXPECT_EQ(d.passes().at(0).play_ns, back + 300 * kMs);
}

TEST(RealtimeDatasette, EachPassIsPlayedByItsOwnMotion) {
  TapeSignal tape = short_tape();
  // The second pass starts at the second pulse, at half speed: every length doubles.
  RealtimeDatasette d(tape, timing(), {TapeMotion{}, TapeMotion{1, 500000}});
  EXPECT_EQ(d.passes_planned(), 2u);
  d.read_at(kT0);
  const uint64_t stop1 = kT0 + 300 * kMs + 1500 * kMs + 4800 * kUs + 500 * kMs;
  EXPECT_EQ(read_through(d, kT0, stop1 + 299 * kMs, kMs).sense, kSenseStopped);
  ASSERT_EQ(d.passes().size(), 1u);
  ASSERT_TRUE(d.passes()[0].stopped);
  const uint64_t seen_stop = d.passes()[0].stop_ns;  // the first read at or after it
  const uint64_t play2 = kT0 + ((seen_stop - kT0 + kMs - 1) / kMs) * kMs + 300 * kMs;
  EXPECT_EQ(read_through(d, stop1 + 300 * kMs, play2 - kMs, kMs).sense, kSenseStopped);
  EXPECT_EQ(d.read_at(play2).sense, kSenseRunning);
  ASSERT_EQ(d.passes().size(), 2u);
  const PassRecord& r = d.passes()[1];
  EXPECT_EQ(r.motion, (TapeMotion{1, 500000}));
  EXPECT_EQ(r.edges_on_tape, 5u);
  const uint64_t start = play2 + 1500 * kMs;
  EXPECT_NEAR(double(r.signal_end_ns), double(start + 8000 * kUs), 2.0);
  read_through(d, play2, start - kMs, 100 * kMs);
  for (auto [at, level] : {std::pair{start, kLineLow},
                           {start + 1600 * kUs, kLineHigh},
                           {start + 3200 * kUs, kLineLow},
                           {start + 5600 * kUs, kLineHigh},
                           {start + 8000 * kUs, kLineLow}})
    expect_edge(d, at, level);
  const uint64_t stop2 = r.signal_end_ns + 500 * kMs;
  EXPECT_EQ(read_through(d, start + 9 * kMs, stop2 + 2000 * kMs, kMs).sense, kSenseStopped);
  EXPECT_EQ(d.passes().size(), 2u) << "no third pass";
}

TEST(RealtimeDatasette, GapsAreCountedWhereTheyReachIntoTheSignal) {
  TapeSignal tape = short_tape();
  RealtimeDatasette d(tape, timing(), {TapeMotion{}});
  read_through(d, kT0, kT0 + 300 * kMs, kMs);
  const uint64_t start = d.passes().at(0).signal_start_ns;
  const uint64_t end = d.passes()[0].signal_end_ns;
  uint64_t in_signal = 0;
  auto read = [&](uint64_t t) {
    d.read_at(t);
    in_signal += t >= start && t <= end;
  };
  auto reads = [&](uint64_t from, uint64_t to) {
    for (uint64_t t = from; t <= to; t += 5 * kUs)
      read(t);
  };
  // A long pause in the lead-in ends before the signal: not a blind spot of the capture.
  read(start - 700 * kMs);
  reads(start - 400 * kMs, start - 8 * kUs);
  read(start + 12 * kUs);  // 20 us, across the start of the signal
  reads(start + 17 * kUs, start + kMs);
  read(start + kMs + 50 * kUs);
  reads(start + kMs + 55 * kUs, start + 2 * kMs);
  read(start + 2 * kMs + 300 * kUs);
  reads(start + 2 * kMs + 305 * kUs, end + 20 * kUs);
  read(end + 400 * kMs);  // after the signal: not counted either
  const PassRecord& r = d.passes()[0];
  EXPECT_EQ(r.gaps.over_short, 3u);
  EXPECT_EQ(r.gaps.over_long, 1u);
  EXPECT_EQ(r.gaps.longest_ns, 300 * kUs);
  EXPECT_EQ(r.edges_played, 7u);
  EXPECT_EQ(r.reads_in_signal, in_signal);
}

TEST(RealtimeDatasette, OnlyEdgesDueByAReadCountAsPlayed) {
  TapeSignal tape = short_tape();
  RealtimeDatasette d(tape, timing(), {TapeMotion{}});
  read_through(d, kT0, kT0 + 300 * kMs, kMs);
  const uint64_t start = d.passes().at(0).signal_start_ns;
  EXPECT_EQ(d.read_at(start + kMs).read, kLineLow);
  EXPECT_EQ(d.passes()[0].edges_played, 3u) << "the fall, rise and fall up to 0.8 ms";
  EXPECT_FALSE(d.passes()[0].stopped);
  EXPECT_EQ(d.reads(), 302u);
}

}  // namespace
}  // namespace dubrec::realtime
