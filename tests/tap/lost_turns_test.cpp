// Captures of the simulated PC that looked away for longer than a turn of the timer: the
// mended entries take as long as the tape did, and the pulse across the spot stays uncertain.
#include "tap/lost_turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

#include "base/interval.h"
#include "base/settings.h"
#include "capture/capture_rig.h"
#include "capture/recorders.h"
#include "tap/convert.h"
#include "tap/pulse_uncertainty.h"

namespace dubrec::test {
namespace {

constexpr SimTime kHalf = sim_ticks(200);
constexpr int kPeriods = 1200;  // 400 ticks a wave: about 400 ms of tape

struct TurnCase {
  const char* name;
  int32_t cable;
  int32_t tapvers;
  SimTime stall_from;  // after the first fall
  SimTime stall;
  SimTime pause_from;  // a silence in the tape there (0: none)...
  SimTime pause;       // ...this long
  uint64_t turns;      // put back
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << c.name;
}

// The ticks the entries say lie between entry 1 and the last.
uint64_t ticks_between(const uint8_t* bytes, size_t entries) {
  uint64_t sum = 0;
  for (size_t i = 2; i < entries; ++i)
    sum += elapsed_ticks(entry_at(bytes + 2 * (i - 1)), entry_at(bytes + 2 * i));
  return sum;
}

// The tape of a case, as the datasette plays it from `first`.
std::vector<LineChange> tape_of(const TurnCase& c, SimTime first) {
  std::vector<LineChange> changes = square_wave(first, kHalf, kPeriods);
  if (c.pause > 0) {
    for (LineChange& ch : changes)
      if (ch.at >= first + c.pause_from) ch.at += c.pause;
  }
  stop_at(changes, changes.back().at + kHalf / 2);
  return changes;
}

// The same tape captured by a PC that never looked away: what the mended entries must say.
uint64_t ticks_of_a_steady_capture(const TurnCase& c) {
  CaptureRig rig(c.cable, c.tapvers);
  rig.on_play = [&](SimTime press) { return tape_of(c, press + kPlayToTimer + sim_ms(1)); };
  std::vector<uint16_t> e = rig.run();
  return ticks_between(rig.buffer.data(), e.size());
}

// The same tape captured by a PC that looks away once, as the case says; mend() puts the
// turns back with room for markers up to `room_bytes` past the entries (all of the buffer
// unless told).
struct MendedCapture {
  explicit MendedCapture(const TurnCase& c, bool mend_now = true)
      : rig(c.cable, c.tapvers), log(64) {
    rig.pc.note_blind_spots_in(&log);
    rig.on_play = [&](SimTime press) {
      SimTime first = press + kPlayToTimer + sim_ms(1);
      rig.pc.script_stalls({{first + c.stall_from, c.stall}});
      return tape_of(c, first);
    };
    captured = rig.run().size();
    rig.pc.note_blind_spots_in(nullptr);
    before = ticks_between(rig.buffer.data(), captured);
    if (mend_now) mend(buffersize - 2 * captured);
  }
  void mend(size_t room_bytes) {
    uint8_t* buffer = rig.buffer.data();
    uint8_t* end = buffer + 2 * captured;
    r = restore_lost_turns(buffer, end, end + room_bytes, log);
    entries = size_t(r.end - buffer) / 2;
    after = ticks_between(buffer, entries);
  }
  CaptureRig rig;
  BlindSpotLog log;
  size_t captured = 0;  // entries
  size_t entries = 0;   // after the mend
  uint64_t before = 0, after = 0;
  RestoredTurns r;
};

class LostTurns : public testing::TestWithParam<TurnCase> {};

TEST_P(LostTurns, ArePutBackSoThatTheEntriesTakeTheTapesTime) {
  const TurnCase& c = GetParam();
  const uint64_t steady = ticks_of_a_steady_capture(c);
  MendedCapture m(c);
  ASSERT_EQ(m.rig.pc.stalls_made(), 1u);
  const RestoredTurns& r = m.r;
  const size_t entries = m.entries;
  const uint64_t before = m.before, after = m.after;
  uint8_t* buffer = m.rig.buffer.data();

  EXPECT_EQ(r.turns, c.turns);
  EXPECT_EQ(r.unsure, 0u);
  EXPECT_GE(entries - m.captured, c.turns) << "a marker for each turn at least";
  // Within a few passes of the loop: the capture that looked away saw the edge after the spot
  // late, by up to a pass.
  EXPECT_NEAR(double(after), double(steady), 16.0) << "before the mend: " << before;
  EXPECT_NEAR(double(before), double(steady - c.turns * kTimerTurn), 16.0);

  // The pulse across the spot is still uncertain, by the spot's window; the spot points at
  // the entry that ends it.
  int32_t intervals = int32_t(entries) - 2;
  const EntryLayout layout = last_capture_edges();
  PulseUncertainty u =
      find_uncertain_pulses(buffer, intervals, kDefaultFrequency, layout, c.tapvers, m.log);
  std::vector<TapItem> items =
      convert_to_items(buffer, intervals, kDefaultFrequency, layout, c.tapvers);
  int64_t window = tap_value(kDefaultFrequency, uint32_t(sim_to_ticks(c.stall)));
  bool marked = false;
  for (const UncertainPulse& p : u.pulses)
    if (items[p.index].value >= window && p.units + 1 >= uint64_t(window) && p.may_hide)
      marked = true;
  EXPECT_TRUE(marked) << "no uncertain pulse as long as the spot";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Spots, LostTurns, testing::Values(
    // Shorter than a turn: nothing to put back.
    TurnCase{"shorter_than_a_turn_c64s", 0, 1, sim_ms(50), sim_ms(40), 0, 0, 0},
    TurnCase{"one_turn_c64s", 0, 1, sim_ms(50), sim_ms(80), 0, 0, 1},
    TurnCase{"one_turn_c64s_halves", 0, 2, sim_ms(50) + sim_us(100), sim_ms(80), 0, 0, 1},
    TurnCase{"two_turns_xe1541", 2, 1, sim_ms(50), sim_ms(130), 0, 0, 2},
    TurnCase{"three_turns_x1541", 1, 1, sim_ms(20) + sim_us(250), sim_ms(190), 0, 0, 3},
    // Inside a silence whose wrap markers the capture stored before it looked away: the spot
    // covers the moments of one marker more than its whole turns.
    TurnCase{"in_a_silence_xe1541", 2, 1, sim_ms(150), sim_ms(100), sim_ms(20), sim_ms(300), 2},
    TurnCase{"in_a_silence_c64s", 0, 1, sim_ms(180), sim_ms(120), sim_ms(20), sim_ms(300), 3},
    // The count back in the band of the last entry when the PC looks again, after it had
    // left it: the marker is stored at once, with a nominal count a little before the
    // reading. Found by the sweep below; the times are its, to the simulator's unit.
    TurnCase{"marker_at_once_xe1541", 2, 1, SimTime{22890464}, SimTime{261975040}, 0, 0, 3},
    TurnCase{"marker_at_once_c64s_halves", 0, 2, SimTime{80696776}, SimTime{163962298},
             SimTime{48139612}, sim_ms(300), 2}),
    [](const testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });
// clang-format on

// Spots of every length from one turn to four, begun at every phase of the count and of the
// waves, some inside a silence: the mend never leaves a turn out or puts one in too many.
// (Run with many more cases when the mend changes: 600 a cable found the cases above.)
TEST(LostTurns, ArePutBackWhereverTheSpotFalls) {
  uint64_t state = 12345;
  auto next = [&](uint64_t range) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % range;
  };
  for (int32_t cable : {0, 1, 2}) {
    for (int k = 0; k < 60; ++k) {
      TurnCase c{"sweep",
                 cable,
                 cable == 0 && k % 2 ? 2 : 1,
                 sim_us(5000 + SimTime(next(145000))) + SimTime(next(1000)),
                 sim_us(56000 + SimTime(next(170000))),
                 0,
                 0,
                 0};
      if (k % 3 == 0) {
        // After the first wave: before the capture's first entry, a spot cuts nothing short.
        SimTime before = std::min(c.stall_from - sim_ms(1), sim_us(SimTime(next(40000))));
        c.pause_from = c.stall_from - before;
        c.pause = sim_ms(300);
      }
      const uint64_t steady = ticks_of_a_steady_capture(c);
      MendedCapture m(c);
      SCOPED_TRACE(testing::Message() << "cable " << cable << ", case " << k << ": spot of "
                                      << c.stall << " from " << c.stall_from);
      EXPECT_EQ(m.r.unsure, 0u);
      EXPECT_NEAR(double(m.after), double(steady), 16.0);
    }
  }
}

// Without room for the markers the entries stay as they were, and say so.
TEST(LostTurns, WithoutRoomLeaveTheEntriesAsTheyAre) {
  MendedCapture m(TurnCase{"no_room", 2, 1, sim_ms(50), sim_ms(100), 0, 0, 0}, false);
  const uint8_t* buffer = m.rig.buffer.data();
  std::vector<uint8_t> was(buffer, buffer + 2 * m.captured);
  std::vector<BlindSpot> spots = m.log.spots();

  m.mend(0);
  EXPECT_EQ(m.entries, m.captured);
  EXPECT_EQ(m.r.turns, 0u);
  EXPECT_EQ(m.r.unsure, 1u);
  EXPECT_TRUE(std::equal(was.begin(), was.end(), buffer));
  ASSERT_EQ(m.log.spots().size(), spots.size());
  for (size_t i = 0; i < spots.size(); ++i)
    EXPECT_EQ(m.log.spots()[i].entry, spots[i].entry);
}

}  // namespace
}  // namespace dubrec::test
