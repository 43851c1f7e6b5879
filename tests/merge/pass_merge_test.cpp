// Passes of one tape lined up and merged: different starts and motor speeds, edges lost or
// late in one pass, a pass of another tape, a pass cut short.
#include "merge/pass_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
// motor runs fast, so every length is shorter), each length off by up to one unit.
struct PassPlan {
  size_t start = 0;
  double speed = 1;
  std::set<size_t> lost = {};  // tape pulses whose end edge the pass missed: merged with the next
  std::set<size_t> late = {};  // tape pulses whose end edge came 15 units late
  size_t cut = SIZE_MAX;       // pulses of the pass, at most
};

// The pass's pulses, and for each the tape pulse it begins with.
struct MadePass {
  PassPulses pulses;
  std::vector<size_t> tape_index;
};

MadePass make_pass(const std::vector<double>& tape, const PassPlan& plan) {
  MadePass pass;
  unsigned noise = 1;
  for (size_t i = plan.start; i < tape.size() && pass.pulses.size() < plan.cut; ++i) {
    double units = tape[i];
    size_t begins = i;
    uint32_t uncertain = 0;
    while (plan.lost.count(i) && i + 1 < tape.size()) {
      units += tape[++i];
      uncertain = 40;
    }
    noise = noise * 1103515245 + 12345;
    double jitter = double(int(noise >> 16) % 3 - 1) * 0.4;
    pass.pulses.push_back({std::llround(units / plan.speed + jitter), uncertain});
    pass.tape_index.push_back(begins);
  }
  for (size_t k = 0; k + 1 < pass.pulses.size(); ++k) {
    if (!plan.late.count(pass.tape_index[k])) continue;
    pass.pulses[k].units += 15;
    pass.pulses[k + 1].units -= 15;
    pass.pulses[k].uncertain = pass.pulses[k + 1].uncertain = 15;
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

TEST(PassMerge, WhereEveryPassIsUncertainTakesTheSmallestUncertainty) {
  MadePass first = make_pass(demo(), {.lost = {9000}});   // uncertain by 40
  MadePass second = make_pass(demo(), {.late = {9000}});  // by 15, at the same place
  MergedPasses m = merge_passes({first.pulses, second.pulses});
  EXPECT_EQ(m.uncertain, 2u);
  uint32_t worst = 0;
  for (const PassPulse& p : m.pulses)
    worst = std::max(worst, p.uncertain);
  EXPECT_EQ(worst, 15u);
  EXPECT_EQ(m.pulses.size(), demo().size());
  EXPECT_GE(m.passes[1].pulses_given, 2u);
  expect_like_the_tape(m, demo(), 0);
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
