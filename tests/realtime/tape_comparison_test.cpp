// A recording compared with its source: recordings made from a source's edges by hand,
// with the faults a capture makes (an edge lost, an edge too many, an edge late, a jump in
// the time line, a late start), and what the comparison makes of them.
#include "realtime/tape_comparison.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "realtime/standin_tapes.h"

namespace dubrec::realtime {
namespace {

constexpr uint32_t kC64PalHz = 985248;

TapFile tap_of_units(const std::vector<double>& units) {
  TapFile tap;
  tap.header.version = 1;
  tap.header.clock_hz = kC64PalHz;
  for (double u : units)
    tap.pulses.push_back(uint64_t(u * 8));
  return tap;
}

// Waves of the three ROM lengths in a fixed random order.
std::vector<double> rom_like_waves(int n = 200) {
  std::mt19937 rng(4711);
  const double lengths[] = {0x30, 0x42, 0x56};
  std::vector<double> waves;
  for (int i = 0; i < n; ++i)
    waves.push_back(lengths[rng() % 3]);
  return waves;
}

// Where the recording's edges should be: every fall, or every fall and rise, and the fall
// with which the datasette ends the last wave.
std::vector<double> edges_of(const std::vector<double>& waves, bool half) {
  std::vector<double> edges;
  double t = 0;
  for (double w : waves) {
    edges.push_back(t);
    if (half) edges.push_back(t + w / 2);
    t += w;
  }
  edges.push_back(t);
  return edges;
}

// The pulses between the edges, after `lead` units of silence (none: the recording starts
// on its first edge), ended by a silence.
std::vector<double> recording_of(const std::vector<double>& edges, double lead) {
  std::vector<double> pulses;
  if (lead > 0) pulses.push_back(lead);
  for (size_t i = 0; i + 1 < edges.size(); ++i)
    pulses.push_back(edges[i + 1] - edges[i]);
  pulses.push_back(1000);
  return pulses;
}

struct Expect {
  size_t compared, exact, off_by_1, off_by_more;
  double worst;
  size_t missing, extra, errors, source_edges_before = 0, resyncs = 0;
};

struct CompareCase {
  const char* name;
  bool half;
  double lead;
  std::function<void(std::vector<double>& waves)> source;   // none: as made
  std::function<void(std::vector<double>& edges)> capture;  // none: every edge in time
  Expect want;
};

class TapeCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(TapeCompare, CountsWhatTheCaptureGotWrong) {
  const CompareCase& c = GetParam();
  std::vector<double> waves = rom_like_waves();
  if (c.source) c.source(waves);
  std::vector<double> edges = edges_of(waves, c.half);
  if (c.capture) c.capture(edges);
  TapeComparison r =
      compare_tapes(tap_of_units(waves), tap_of_units(recording_of(edges, c.lead)), std::nullopt);
  const Expect& w = c.want;
  EXPECT_EQ(r.waves, c.half ? Waves::half : Waves::full);
  EXPECT_EQ(r.compared, w.compared);
  EXPECT_EQ(r.exact, w.exact);
  EXPECT_EQ(r.off_by_1, w.off_by_1);
  EXPECT_EQ(r.off_by_more, w.off_by_more);
  EXPECT_EQ(r.worst, w.worst);
  EXPECT_EQ(r.missing, w.missing);
  EXPECT_EQ(r.extra, w.extra);
  EXPECT_EQ(size_t(std::count(r.error.begin(), r.error.end(), true)), w.errors);
  EXPECT_EQ(r.source_edges_before, w.source_edges_before);
  EXPECT_EQ(r.source_edges_after, 0u);
  EXPECT_EQ(r.leading, c.lead > 0 ? 1u : 0u);
  EXPECT_EQ(r.trailing, 1u);
  EXPECT_EQ(r.resyncs, w.resyncs);
}

void drop(std::vector<double>& edges, size_t i) {
  edges.erase(edges.begin() + ptrdiff_t(i));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TapeCompare,
    testing::Values(
        CompareCase{"as_played", false, 700, {}, {}, {200, 200, 0, 0, 0, 0, 0, 0}},
        CompareCase{"started_by_its_first_edge", false, 0, {}, {}, {200, 200, 0, 0, 0, 0, 0, 0}},
        CompareCase{"edge_lost",
                    false,
                    700,
                    {},
                    [](auto& e) { drop(e, 20); },
                    {198, 198, 0, 0, 0, 1, 0, 1}},
        CompareCase{"edge_too_many",
                    false,
                    700,
                    {},
                    [](auto& e) { e.insert(e.begin() + 31, e[30] + 20); },
                    {199, 199, 0, 0, 0, 0, 1, 2}},
        CompareCase{"edge_late",
                    false,
                    700,
                    {},
                    [](auto& e) { e[25] += 10; },
                    {200, 198, 0, 2, +10, 0, 0, 2}},
        CompareCase{"edge_a_unit_late",
                    false,
                    700,
                    {},
                    [](auto& e) { e[25] += 1; },
                    {200, 198, 2, 0, +1, 0, 0, 0}},
        // An edge seen 4 units late, and the rounding of the pulse after it a unit short: the
        // late edge must not set the time line.
        CompareCase{"edge_late_then_a_unit_short",
                    false,
                    700,
                    {},
                    [](auto& e) {
                      e[25] += 4;
                      for (size_t i = 26; i < e.size(); ++i)
                        e[i] -= 1;
                    },
                    {200, 198, 0, 2, -5, 0, 0, 2}},
        CompareCase{"first_edges_lost",
                    false,
                    700,
                    {},
                    [](auto& e) { e.erase(e.begin(), e.begin() + 3); },
                    {197, 197, 0, 0, 0, 0, 0, 0, 3}},
        // A pilot tone fits any start a pulse off, until it ends.
        CompareCase{"first_edges_of_a_pilot_lost",
                    false,
                    700,
                    [](auto& w) { std::fill(w.begin(), w.begin() + 100, 0x30); },
                    [](auto& e) { e.erase(e.begin(), e.begin() + 3); },
                    {197, 197, 0, 0, 0, 0, 0, 0, 3}},
        // A stall longer than a timer turn in a long pulse: the turn is lost, and the
        // time line of the rest of the recording jumps back by 65536 ticks.
        CompareCase{"turn_lost_in_a_long_pulse",
                    false,
                    700,
                    [](auto& w) { w[100] = 9000; },
                    [](auto& e) {
                      for (size_t i = 101; i < e.size(); ++i)
                        e[i] -= 6774;
                    },
                    {200, 199, 0, 1, -6774, 0, 0, 1, 0, 1}},
        CompareCase{"halves_as_played", true, 700, {}, {}, {400, 400, 0, 0, 0, 0, 0, 0}},
        // A capture that times every change never loses one edge alone: in a stall of two
        // changes it sees none.
        CompareCase{"halves_rise_and_fall_lost",
                    true,
                    700,
                    {},
                    [](auto& e) { e.erase(e.begin() + 41, e.begin() + 43); },
                    {397, 397, 0, 0, 0, 2, 0, 1}},
        CompareCase{"halves_edge_late",
                    true,
                    0,
                    {},
                    [](auto& e) { e[60] += 2.5; },
                    {400, 398, 0, 2, +2.5, 0, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every edge seen a little late, one in 40 a few units late (a short stall), and every
// pulse rounded to whole units on its own, as dubrec converts the interval between two timer
// readings: the rounding errors add up to many units over a long tape, and the comparison
// must follow the recording's time line all the same.
// The first edge of a pilot seen 6 units late (the capture slept or was stopped as the
// first wave came), in a recording that starts on it: lined up from that edge, every later
// edge would seem 6 units early. The start is lined up from the next edge on; the late edge,
// on no source edge in time, counts as one too many.
TEST(TapeCompare, AFirstEdgeSeenLateDoesNotSetTheTimeLine) {
  std::vector<double> waves = rom_like_waves();
  std::fill(waves.begin(), waves.begin() + 100, 0x30);
  std::vector<double> edges = edges_of(waves, false);
  edges[0] += 6;
  TapeComparison r =
      compare_tapes(tap_of_units(waves), tap_of_units(recording_of(edges, 0)), std::nullopt);
  EXPECT_EQ(r.compared, 199u);
  EXPECT_EQ(r.exact, 199u);
  EXPECT_EQ(r.missing, 0u);
  EXPECT_EQ(r.extra, 1u);
  EXPECT_EQ(r.resyncs, 0u);
  EXPECT_EQ(r.leading, 1u);
  EXPECT_EQ(r.source_edges_before, 1u);
}

// The same with the first three edges 4.5 to 5 units late: seen in a merge of -p auto on a
// busy CPU (its first pulses 48, 49, 43 units), which was lined up one edge off from the end
// of the pilot on.
TEST(TapeCompare, TheFirstEdgesSeenLateInAPilotDoNotShiftTheRest) {
  std::vector<double> waves = rom_like_waves();
  std::fill(waves.begin(), waves.begin() + 100, 0x30);
  std::vector<double> edges = edges_of(waves, false);
  edges[0] += 4.5;
  edges[1] += 4.5;
  edges[2] += 5;
  TapeComparison r =
      compare_tapes(tap_of_units(waves), tap_of_units(recording_of(edges, 0)), std::nullopt);
  EXPECT_EQ(r.missing, 0u);
  EXPECT_EQ(r.resyncs, 0u);
  EXPECT_GE(r.exact, 196u);
  EXPECT_LE(size_t(std::count(r.error.begin(), r.error.end(), true)), 3u);
}

TEST(TapeCompare, FollowsTheRoundedTimeLineOfALongRecording) {
  std::vector<double> waves = rom_like_waves(100000);
  std::vector<double> edges = edges_of(waves, true);
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> late(0, 0.15), stall(0.5, 3.5);
  std::vector<double> pulses = {700};
  double seen = edges[0], drift = 0, widest = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    double next = edges[i + 1] + late(rng) + (rng() % 40 == 0 ? stall(rng) : 0);
    pulses.push_back(std::round(next - seen));
    drift += pulses.back() - (next - seen);
    widest = std::max(widest, std::abs(drift));
    seen = next;
  }
  pulses.push_back(1000);
  ASSERT_GT(widest, 2 * 4.0) << "the recording's time line wanders off by more than a window";
  TapeComparison r = compare_tapes(tap_of_units(waves), tap_of_units(pulses), Waves::half);
  EXPECT_EQ(r.missing, 0u);
  EXPECT_EQ(r.extra, 0u);
  EXPECT_EQ(r.compared, edges.size() - 1);
  EXPECT_EQ(r.resyncs, 0u);
}

// A recording that lost many edges in stalls holds fewer pulses than the tape has waves,
// and still holds half waves.
TEST(TapeCompare, TellsHalfWavesFromTheirLengths) {
  std::vector<double> waves = rom_like_waves(2000);
  std::vector<double> edges = edges_of(waves, true);
  std::vector<double> stalled;
  for (size_t i = 0; i < edges.size(); ++i)
    if (i < 100 || i % 20 >= 12 || i + 1 == edges.size())
      stalled.push_back(edges[i]);  // 8 edges in 20 lost, up to the tape's last
  ASSERT_LT(stalled.size(), waves.size());
  TapeComparison r =
      compare_tapes(tap_of_units(waves), tap_of_units(recording_of(stalled, 700)), std::nullopt);
  EXPECT_EQ(r.waves, Waves::half);
  EXPECT_EQ(r.missing, edges.size() - stalled.size());
  EXPECT_EQ(r.extra, 0u);
  TapeComparison full = compare_tapes(
      tap_of_units(waves), tap_of_units(recording_of(edges_of(waves, false), 0)), std::nullopt);
  EXPECT_EQ(full.waves, Waves::full);
}

TEST(TapeCompare, SaysWhereTheWorstPulseIs) {
  std::vector<double> waves = rom_like_waves();
  std::vector<double> edges = edges_of(waves, false);
  edges[49] += 7;
  TapeComparison r =
      compare_tapes(tap_of_units(waves), tap_of_units(recording_of(edges, 700)), Waves::full);
  EXPECT_EQ(r.worst, +7);
  EXPECT_EQ(r.worst_pulse, 49u) << "the lead pulse is pulse 0, and pulse 49 ends late";
  double start = 700;
  for (size_t i = 0; i < 48; ++i)
    start += waves[i];
  EXPECT_DOUBLE_EQ(r.start_s[49], start / (kC64PalHz / 8.0));
}

// A C64 reads falls only: a rise seen late costs it nothing, a stall that hid a rise and a
// fall breaks a byte.
TEST(TapeCompare, RomBlocksOfAHalfWaveRecordingAreReadFromItsFalls) {
  TapeSignal tape = short_rom_tape();
  TapFile source = tap_of_units({});
  source.pulses = tape.pulses;
  std::vector<double> waves;
  for (uint64_t p : tape.pulses)
    waves.push_back(double(p) / 8);
  std::vector<double> edges = edges_of(waves, true);
  const size_t fall = 2 * (0x800 + 20 * 30);  // 30 bytes into the first copy

  TapeComparison intact =
      compare_tapes(source, tap_of_units(recording_of(edges, 700)), std::nullopt);
  ASSERT_EQ(intact.source_rom.blocks.size(), 2u);
  EXPECT_EQ(intact.recorded_rom.blocks, intact.source_rom.blocks);

  std::vector<double> rise_late = edges;
  rise_late[fall + 1] += 12;
  TapeComparison r = compare_tapes(source, tap_of_units(recording_of(rise_late, 700)), Waves::half);
  EXPECT_EQ(r.off_by_more, 2u);
  EXPECT_EQ(r.recorded_rom.blocks, intact.source_rom.blocks);

  std::vector<double> stalled = edges;
  stalled.erase(stalled.begin() + ptrdiff_t(fall), stalled.begin() + ptrdiff_t(fall) + 2);
  r = compare_tapes(source, tap_of_units(recording_of(stalled, 700)), Waves::half);
  EXPECT_EQ(r.missing, 2u);
  ASSERT_EQ(r.recorded_rom.blocks.size(), 1u) << "the first copy broke off";
  EXPECT_TRUE(r.recorded_rom.blocks[0].repeat);
  EXPECT_EQ(r.recorded_rom.read_errors, 1u);
}

// In a pilot tone every half wave fits every other in time: an edge seen nearly a half
// wave late would fit the next one, but only one of its own level can be it.
TEST(TapeCompare, AnEdgeSeenLateInAPilotToneKeepsItsLevel) {
  std::vector<double> waves = rom_like_waves(400);
  std::fill(waves.begin(), waves.begin() + 300, 0x30);
  std::vector<double> edges = edges_of(waves, true);
  // A stall over edges 100..104: the level after it is that of edge 104, seen 22 units
  // late, 2 before edge 105 comes.
  edges[104] += 22;
  edges.erase(edges.begin() + 100, edges.begin() + 104);
  TapeComparison r =
      compare_tapes(tap_of_units(waves), tap_of_units(recording_of(edges, 700)), Waves::half);
  EXPECT_EQ(r.missing, 4u);
  EXPECT_EQ(r.extra, 0u);
  EXPECT_EQ(r.off_by_more, 1u) << "the half wave after the stall, 22 short";
  EXPECT_EQ(r.worst, -22);
  EXPECT_EQ(r.recorded_rom.blocks, r.source_rom.blocks);
}

// A half-wave recording keeps the silence before the tape as a wave of its own, two long
// halves: the cut between them is no edge of the tape. A full-wave file never cuts a
// silence, and an edge there is one too many.
TEST(TapeCompare, TheCutInASilentWaveAtTheStartOfHalfWavesIsNoExtraEdge) {
  std::vector<double> waves = rom_like_waves();
  for (bool half : {true, false}) {
    std::vector<double> pulses = recording_of(edges_of(waves, half), 0);
    pulses.insert(pulses.begin(), {4000, 3000});
    TapeComparison r = compare_tapes(tap_of_units(waves), tap_of_units(pulses), std::nullopt);
    SCOPED_TRACE(half ? "half waves" : "full waves");
    EXPECT_EQ(r.compared, half ? 400u : 200u);
    EXPECT_EQ(r.exact, r.compared);
    EXPECT_EQ(r.missing, 0u);
    EXPECT_EQ(r.extra, half ? 0u : 1u);
    EXPECT_EQ(r.leading, 2u);
  }
}

TEST(TapeCompare, ARecordingWithoutASecondEdgeLinesUpWithNothing) {
  std::vector<double> waves = rom_like_waves();
  TapeComparison silence = compare_tapes(tap_of_units(waves), tap_of_units({90000}), std::nullopt);
  EXPECT_EQ(silence.compared, 0u);
  EXPECT_EQ(silence.extra, 0u);
  EXPECT_EQ(silence.leading, 1u);
  // One edge fits any source edge: it proves nothing.
  TapeComparison one = compare_tapes(tap_of_units(waves), tap_of_units({5000, 7000}), std::nullopt);
  EXPECT_EQ(one.compared, 0u);
  EXPECT_EQ(one.extra, 1u);
  EXPECT_EQ(one.leading, 2u);
  EXPECT_EQ(one.source_edges_before, waves.size());
}

// The list of uncertain pulses against the errors found.
TEST(TapeCompare, MarksCoverTheErrorsTheyName) {
  std::vector<double> waves = rom_like_waves();
  std::vector<double> edges = edges_of(waves, false);
  edges[25] += 10;   // pulses 25 (+10) and 26 (-10) after the lead pulse
  drop(edges, 100);  // pulse 99 stands for two waves
  TapeComparison c =
      compare_tapes(tap_of_units(waves), tap_of_units(recording_of(edges, 700)), Waves::full);
  ASSERT_EQ(size_t(std::count(c.error.begin(), c.error.end(), true)), 3u);

  MarkCheck m = check_marks(c, {{25, 0.1, 12}, {26, 0.1, 4}, {7, 0.0, 1}});
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.marks, 3u);
  EXPECT_EQ(m.marked_errors, 2u);
  EXPECT_EQ(m.unmarked_errors, 1u) << "pulse 99";
  EXPECT_EQ(m.marks_on_good, 1u) << "pulse 7";
  EXPECT_EQ(m.understated, 1u) << "pulse 26 is 10 off, not 4 + 1";

  EXPECT_EQ(check_marks(c, {}).unmarked_errors, 3u);
  EXPECT_EQ(check_marks(c, {{c.recorded_pulses, 1.0, 1}}).error,
            "pulse 201 of the uncertain list is beyond the 201 pulses of the recording");
}

}  // namespace
}  // namespace dubrec::realtime
