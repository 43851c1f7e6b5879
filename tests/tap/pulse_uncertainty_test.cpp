// Blind spots placed on a capture of the simulated PC, and the pulses they are found to
// spoil: at an edge, inside a pulse, and over a whole wave.
#include "tap/pulse_uncertainty.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>

#include "base/interval.h"
#include "base/settings.h"
#include "capture/capture_rig.h"
#include "capture/recorders.h"

namespace dubrec::test {
namespace {

constexpr SimTime kHalf = sim_ticks(200);
constexpr int kPeriods = 60;
constexpr int kStruck = 30;  // the wave the blind spot is placed at

struct Placement {
  const char* name;
  SimTime from_fall;  // where the blind spot starts, after the fall of the struck wave...
  bool before;        // ...or before it
  SimTime length;
  size_t least, most;  // how many uncertain pulses are right
};

struct SpotCase {
  Placement where;
  int32_t cable;
  int32_t tapvers;
};

void PrintTo(const SpotCase& c, std::ostream* os) {
  *os << c.where.name << " cable " << c.cable << " v" << c.tapvers;
}

class BlindSpotPulses : public testing::TestWithParam<SpotCase> {};

// Every pulse off by more than one unit is among the uncertain ones, and only the pulses the
// spot can reach are.
TEST_P(BlindSpotPulses, AreThoseItCouldHaveSpoiled) {
  const SpotCase& c = GetParam();
  CaptureRig rig(c.cable, c.tapvers);
  BlindSpotLog log(64);
  rig.pc.note_blind_spots_in(&log);
  rig.on_play = [&](SimTime press) {
    SimTime first = press + kPlayToTimer + sim_ms(1);
    SimTime fall = first + 2 * kStruck * kHalf;
    SimTime at = c.where.before ? fall - c.where.from_fall : fall + c.where.from_fall;
    rig.pc.script_stalls({{at, c.where.length}});
    auto changes = square_wave(first, kHalf, kPeriods);
    stop_at(changes, first + 2 * kPeriods * kHalf + kHalf / 2);
    return changes;
  };
  auto e = rig.run();
  rig.pc.note_blind_spots_in(nullptr);
  EXPECT_EQ(rig.pc.stalls_made(), 1u);

  std::vector<uint8_t> bytes(rig.buffer.begin(), rig.buffer.begin() + 2 * e.size());
  int32_t intervals = int32_t(e.size()) - 2;
  const EntryLayout layout = last_capture_edges();
  std::vector<TapItem> items =
      convert_to_items(bytes.data(), intervals, kDefaultFrequency, layout, c.tapvers);
  PulseUncertainty u =
      find_uncertain_pulses(bytes.data(), intervals, kDefaultFrequency, layout, c.tapvers, log);
  std::set<uint32_t> uncertain;
  for (const UncertainPulse& p : u.pulses)
    uncertain.insert(p.index);

  bool halves = c.tapvers == 2;
  int64_t want = tap_value(kDefaultFrequency, uint32_t(sim_to_ticks(halves ? kHalf : 2 * kHalf)));
  size_t off = 0;
  // The first and the last pulse meet the start and the stop, not the signal.
  for (size_t i = 1; i + 1 < items.size(); ++i) {
    if (std::abs(items[i].value - want) <= 1) continue;
    ++off;
    EXPECT_TRUE(uncertain.count(uint32_t(i))) << "pulse " << i << " is " << items[i].value;
  }
  EXPECT_GE(uncertain.size(), c.where.least);
  EXPECT_LE(uncertain.size(), c.where.most);
  if (c.where.least > 0) {
    EXPECT_GT(off, 0u) << "the spot spoiled nothing: it tests nothing";
  }
}

// A wave is 400 ticks (335 us): low for 168 us from its fall, then high.
const Placement kAtAnEdge{"at_an_edge", sim_us(10), true, sim_us(60), 1, 2};
const Placement kInsideAPulse{"inside_a_pulse", sim_us(40), false, sim_us(60), 0, 0};
const Placement kOverAWave{"over_a_wave", sim_us(20), false, sim_us(400), 1, 3};

std::string case_name(const testing::TestParamInfo<SpotCase>& info) {
  const char* cable = info.param.cable == 0 ? "c64s" : "xe1541";
  return std::string(info.param.where.name) + "_" + cable + "_v" +
         std::to_string(info.param.tapvers);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Placements, BlindSpotPulses, testing::Values(
    SpotCase{kAtAnEdge, 0, 1},     SpotCase{kAtAnEdge, 0, 2},
    SpotCase{kAtAnEdge, 2, 1},     SpotCase{kAtAnEdge, 2, 2},
    SpotCase{kInsideAPulse, 0, 1}, SpotCase{kInsideAPulse, 0, 2},
    SpotCase{kInsideAPulse, 2, 1}, SpotCase{kInsideAPulse, 2, 2},
    SpotCase{kOverAWave, 0, 1},    SpotCase{kOverAWave, 0, 2},
    SpotCase{kOverAWave, 2, 1},    SpotCase{kOverAWave, 2, 2}), case_name);
// clang-format on

}  // namespace
}  // namespace dubrec::test
