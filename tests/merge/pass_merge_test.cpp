// Passes of one tape lined up and merged: different starts and motor speeds, edges lost or
// late in one pass, a pass of another tape, a pass cut short.
#include "merge/pass_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/demo_tape.h"
#include "sim/rom_tape_encoder.h"

namespace dubrec {
namespace {

// The tape's pulses in TAP units.
std::vector<double> units_of(const TapeSignal& tape) {
  std::vector<double> u;
  for (uint64_t cycles : tape.pulses)
    u.push_back(double(cycles) / 8);
  return u;
}

std::vector<double> another_tape() {
  std::vector<uint8_t> prog(300);
  for (size_t i = 0; i < prog.size(); ++i)
    prog[i] = uint8_t(i * 13 + 5);
  RomTapeEncoder tape;
  tape.block(kRomHeaderPilot, rom_header_block(3, 0xC000, 0xC12C, "OTHER"));
  tape.block(kRomDataPilot, prog);
  return units_of({tape.pulses(), 985248, false});
}

// One pass as a recording gives it: from pulse `start` of the tape, at `speed` (above 1 the
// motor runs fast, so every length is shorter), each edge timed up to 0.4 units off.
struct LateEdge {
  double by = 15;      // how late the edge came
  double window = 15;  // how late the blind spot says it may be
};
struct PassPlan {
  size_t start = 0;
  double speed = 1;
  std::set<size_t> lost = {};  // tape pulses whose end edge the pass missed: merged with the next
  std::set<size_t> late = {};  // tape pulses whose end edge came 15 units late
  std::map<size_t, LateEdge> late_by = {};  // tape pulses whose end edge came late so
  size_t cut = SIZE_MAX;                    // pulses of the pass, at most
};

// The pass's pulses, and for each the tape pulse it begins with.
struct MadePass {
  PassPulses pulses;
  std::vector<size_t> tape_index;
};

MadePass make_pass(const std::vector<double>& tape, const PassPlan& plan) {
  MadePass pass;
  unsigned noise = 1;
  double on_tape = 0, last_edge = 0;
  for (size_t i = plan.start; i < tape.size() && pass.pulses.size() < plan.cut; ++i) {
    on_tape += tape[i];
    size_t begins = i;
    uint32_t uncertain = 0;
    while (plan.lost.count(i) && i + 1 < tape.size()) {
      on_tape += tape[++i];
      uncertain = 40;
    }
    LateEdge late{0, 0};
    if (plan.late.count(begins)) late = LateEdge{};
    if (plan.late_by.count(begins)) late = plan.late_by.at(begins);
    noise = noise * 1103515245 + 12345;
    double jitter = double(int(noise >> 16) % 3 - 1) * 0.4;
    double edge = on_tape / plan.speed + jitter + late.by;
    double length = edge - last_edge;
    last_edge = edge;
    PassPulse pulse;
    pulse.units = std::llround(length);
    pulse.fraction = float(length - double(pulse.units));
    pulse.uncertain = std::max(uncertain, uint32_t(std::ceil(late.window)));
    pulse.may_hide = uncertain > 0;
    pulse.end_late = float(late.window);
    if (!pass.pulses.empty() && pass.pulses.back().end_late > 0)
      pulse.uncertain = std::max(pulse.uncertain, uint32_t(std::ceil(pass.pulses.back().end_late)));
    pass.pulses.push_back(pulse);
    pass.tape_index.push_back(begins);
  }
  return pass;
}

const std::vector<double>& demo() {
  static const std::vector<double> tape = units_of(demo_tape());
  return tape;
}

TEST(PassAlignment, FindsTheSameMomentsWhereverEachPassStartedAndHowFastItRan) {
  MadePass first = make_pass(demo(), {.start = 300});
  MadePass other = make_pass(demo(), {.start = 100, .speed = 1.02, .lost = {20500}});
  PassAlignment a = align_passes(first.pulses, other.pulses);
  ASSERT_TRUE(a.aligned);
  EXPECT_NEAR(a.speed, 1.02, 0.002);
  EXPECT_GT(a.synced, first.pulses.size() * 9 / 10);
  // Every boundary it knows is the same pulse of the tape in both passes.
  size_t checked = 0;
  for (size_t j = 0; j < first.pulses.size(); ++j) {
    if (a.sync[j] < 0 || size_t(a.sync[j]) >= other.pulses.size()) continue;
    ASSERT_EQ(first.tape_index[j], other.tape_index[size_t(a.sync[j])]) << "boundary " << j;
    ++checked;
  }
  EXPECT_GT(checked, 40000u);
}

TEST(PassAlignment, RefusesAnotherTape) {
  MadePass first = make_pass(demo(), {});
  MadePass other = make_pass(another_tape(), {});
  EXPECT_FALSE(align_passes(first.pulses, other.pulses).aligned);
}

// The merged pulses against the tape: those the merge calls certain are within a unit.
void expect_like_the_tape(const MergedPasses& m, const std::vector<double>& tape, size_t start) {
  ASSERT_EQ(m.pulses.size(), tape.size() - start);
  for (size_t i = 0; i < m.pulses.size(); ++i) {
    if (m.pulses[i].uncertain) continue;
    ASSERT_LE(std::abs(double(m.pulses[i].units) - tape[start + i]), 1.5) << "pulse " << i;
  }
}

TEST(PassMerge, TakesEachPulseFromAPassInWhichItIsCertain) {
  MadePass first = make_pass(demo(), {.start = 200, .lost = {9000, 30000}, .late = {12000}});
  MadePass second =
      make_pass(demo(), {.start = 50, .speed = 0.985, .lost = {15000}, .late = {31000}});
  MergedPasses m = merge_passes({first.pulses, second.pulses});
  EXPECT_EQ(m.uncertain, 0u);
  expect_like_the_tape(m, demo(), 200);
  ASSERT_EQ(m.passes.size(), 2u);
  EXPECT_EQ(m.passes[0].uncertain, 4u);  // two merged pulses, and the two at the late edge
  EXPECT_TRUE(m.passes[1].aligned);
  EXPECT_NEAR(m.passes[1].speed, 0.985, 0.002);
  EXPECT_GE(m.passes[1].pulses_given, 6u);
}

// A blind spot of several milliseconds hides a run of waves: the pass that had it holds one
// long uncertain pulse there, the other pass a run of certain ones. The walk must not take
// that run for a sign that it lost its way, in either pass.
std::set<size_t> run_of(size_t from, size_t count) {
  std::set<size_t> run;
  for (size_t i = from; i < from + count; ++i)
    run.insert(i);
  return run;
}

TEST(PassMerge, PatchesALongBlindSpotThatHidARunOfWaves) {
  for (size_t hidden : {16, 40}) {
    MadePass first = make_pass(demo(), {.start = 200, .lost = run_of(9000, hidden)});
    MadePass second =
        make_pass(demo(), {.start = 50, .speed = 0.985, .lost = run_of(20000, hidden)});
    PassAlignment a = align_passes(first.pulses, second.pulses);
    EXPECT_GT(a.synced, first.pulses.size() * 9 / 10) << hidden << " waves hidden";
    MergedPasses m = merge_passes({first.pulses, second.pulses});
    EXPECT_EQ(m.uncertain, 0u) << hidden << " waves hidden";
    expect_like_the_tape(m, demo(), 200);
  }
}

// The merged pulses against the tape, all of them: a certain one is within a unit, an
// uncertain one within its uncertainty and a unit.
void expect_honest(const MergedPasses& m, const std::vector<double>& tape) {
  ASSERT_EQ(m.pulses.size(), tape.size());
  for (size_t i = 0; i < m.pulses.size(); ++i)
    ASSERT_LE(std::abs(double(m.pulses[i].units) - tape[i]), m.pulses[i].uncertain + 1.5)
        << "pulse " << i << ", uncertain by " << m.pulses[i].uncertain;
}

// Every pass uncertain at the same place of the tape. A blind spot only makes an edge late,
// so each pass gives a window for the edge and the truth lies in all of them.
struct EveryPassCase {
  const char* name;
  PassPlan first, second;
  size_t uncertain;  // merged pulses left uncertain
  size_t contradictions;
  uint32_t worst;  // the largest uncertainty left
};

void PrintTo(const EveryPassCase& c, std::ostream* os) {
  *os << c.name;
}

class EveryPassUncertain : public testing::TestWithParam<EveryPassCase> {};

TEST_P(EveryPassUncertain, TheMergeKeepsWhatAllTheWindowsAgreeOn) {
  const EveryPassCase& c = GetParam();
  MadePass first = make_pass(demo(), c.first);
  MadePass second = make_pass(demo(), c.second);
  ASSERT_GT(first.pulses[9000].uncertain + first.pulses[9001].uncertain, 0u);
  MergedPasses m = merge_passes({first.pulses, second.pulses});
  EXPECT_EQ(m.uncertain, c.uncertain);
  EXPECT_EQ(m.contradictions, c.contradictions);
  uint32_t worst = 0;
  for (const PassPulse& p : m.pulses)
    worst = std::max(worst, p.uncertain);
  EXPECT_EQ(worst, c.worst);
  expect_honest(m, demo());
}

INSTANTIATE_TEST_SUITE_P(
    PassMerge, EveryPassUncertain,
    testing::Values(
        // Windows of 6 units that overlap by less than one: the edge is pinned to within a
        // unit.
        EveryPassCase{"windows_overlap_in_part",
                      {.late_by = {{9000, {5.8, 6}}}},
                      {.start = 50, .speed = 0.985, .late_by = {{9000, {0.2, 6}}}},
                      0,
                      0,
                      0},
        // The same, where the second pass also lost waves two pulses before: its count of the
        // stretch is short, but the edge it timed away from them still says where it lies.
        EveryPassCase{"beside_lost_waves",
                      {.late_by = {{9000, {5.8, 6}}}},
                      {.start = 50, .speed = 0.985, .lost = {8998}, .late_by = {{9000, {0.2, 6}}}},
                      0,
                      0,
                      0},
        // Late at neighbouring edges: each edge is timed well in one of the passes.
        EveryPassCase{"neighbouring_edges",
                      {.late_by = {{9000, {10, 12}}}},
                      {.start = 50, .speed = 0.985, .late_by = {{9001, {10, 12}}}},
                      0,
                      0,
                      0},
        // Windows that leave 3 units between them (the first pass's edge came later than its
        // blind spot allows): both pulses stay uncertain by the spread of all readings.
        EveryPassCase{"windows_apart",
                      {.late_by = {{9000, {8, 2}}}},
                      {.start = 50, .speed = 0.985, .late_by = {{9000, {0.5, 3}}}},
                      2,
                      1,
                      6},
        // The first pass may hide waves there, the second counts them and was 15 late: the
        // edge lies somewhere in its window, placed in the middle.
        EveryPassCase{"hidden_waves_and_a_late_edge", {.lost = {9000}}, {.late = {9000}}, 2, 0, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The pass that counts the waves timed an edge 10 units late without a blind spot to say so
// (a motor that jumped); the other pass, which lost waves beside it, timed that edge well.
// Nothing says which is right: the stretch stays on the list, by more than the jump.
TEST(PassMerge, AnEdgeThatFitsNoEdgeOfTheCountingPassLeavesTheStretchUncertain) {
  MadePass first = make_pass(demo(), {.lost = {9000}});
  MadePass second = make_pass(demo(), {.start = 50, .speed = 0.985, .late_by = {{9002, {10, 0}}}});
  MergedPasses m = merge_passes({first.pulses, second.pulses});
  EXPECT_GE(m.contradictions, 1u);
  EXPECT_GE(m.uncertain, 2u);
  expect_honest(m, demo());
}

// Each pass lost a run of waves, a few waves apart: neither counts the whole stretch, but it
// parts between the two runs, and each part is counted by the pass that lost nothing there.
TEST(PassMerge, WavesHiddenInEachPassAtOtherPlacesAreCountedByTheOther) {
  MadePass first = make_pass(demo(), {.lost = run_of(9013, 10)});
  MadePass second = make_pass(demo(), {.start = 50, .speed = 0.985, .lost = run_of(9001, 10)});
  MergedPasses m = merge_passes({first.pulses, second.pulses});
  EXPECT_EQ(m.uncertain, 0u);
  EXPECT_EQ(m.contradictions, 0u);
  expect_honest(m, demo());
}

TEST(PassMerge, HiddenWavesInEveryPassStayUncertainUntilAPassCountsThem) {
  MadePass first = make_pass(demo(), {.lost = {9000}});
  MadePass second = make_pass(demo(), {.start = 50, .speed = 0.985, .lost = {9000}});
  MergedPasses two = merge_passes({first.pulses, second.pulses});
  EXPECT_EQ(two.uncertain, 1u);
  EXPECT_EQ(two.pulses.size(), demo().size() - 1) << "no pass saw the lost edge";

  MadePass third = make_pass(demo(), {.start = 80, .speed = 1.01, .late_by = {{9000, {4, 5}}}});
  MergedPasses three = merge_passes({first.pulses, second.pulses, third.pulses});
  EXPECT_EQ(three.pulses.size(), demo().size());
  expect_honest(three, demo());
  EXPECT_LE(three.uncertain, 2u) << "only the third pass's late edge is left";
}

TEST(PassMerge, LeavesOutAPassThatDoesNotLineUp) {
  MadePass first = make_pass(demo(), {.lost = {9000}});
  for (const MadePass& other :
       {make_pass(another_tape(), {}), make_pass(demo(), {.start = 9000, .cut = 300})}) {
    MergedPasses m = merge_passes({first.pulses, other.pulses});
    EXPECT_FALSE(m.passes[1].aligned);
    EXPECT_EQ(m.pulses, first.pulses) << "the file never holds less than the first pass";
    EXPECT_EQ(m.uncertain, 1u);
  }
}

}  // namespace
}  // namespace dubrec
