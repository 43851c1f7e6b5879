// The datasette's read line: edge times of played tapes, exact to the virtual clock's unit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hw/sim/sim_pc.h"
#include "sim/tape_player.h"
#include "tap/tap_reader.h"

namespace dubrec {
namespace {

using u128 = unsigned __int128;

struct Edge {
  SimTime at;
  uint8_t level;
};

std::vector<Edge> play(const TapeSignal& s, SimTime start, TapeMotion motion = {}) {
  TapePlayer player(s, start, motion);
  std::vector<Edge> edges;
  Edge e;
  while (player.next(e.at, e.level))
    edges.push_back(e);
  return edges;
}

// True when `t` is the last unit at or before the instant `half_cycles` half cycles of a
// `hz` clock after `start`, on a tape running at `ppm` millionths of its speed: checked by
// multiplication alone, without the player's division.
bool is_floor_of(SimTime t, SimTime start, uint64_t half_cycles, uint32_t hz,
                 uint32_t ppm = kNominalSpeedPpm) {
  u128 target = u128(half_cycles) * kSimUnitsPerSecond * kNominalSpeedPpm;  // times 2 hz ppm
  u128 step = u128(2) * hz * ppm;
  u128 lo = u128(t - start) * step;
  return lo <= target && target < lo + step;
}

// A TAP v1 file of `n` pulses: mostly the ROM lengths, now and then a long pulse as a
// record, and once one beyond a record (0xFFFFFF continued).
std::string long_v1_file(size_t n, std::vector<uint64_t>& expected) {
  std::mt19937 rng(1234);
  std::string data;
  for (size_t i = 0; i < n; ++i) {
    uint32_t r = rng() % 1000;
    if (r == 0) {
      uint32_t cycles = 3000 + rng() % 2000000;
      data += '\0';
      for (int k = 0; k < 3; ++k)
        data += char((cycles >> (8 * k)) & 0xFF);
      expected.push_back(cycles);
    } else {
      uint8_t b = uint8_t(0x30 + (r % 3) * 0x12 + rng() % 5);
      data += char(b);
      expected.push_back(uint64_t(b) * 8);
    }
  }
  data += std::string("\0\xFF\xFF\xFF\0\x05\0\0", 8);
  expected.push_back(0xFFFFFF + 5);
  std::string h = "C64-TAPE-RAW";
  h += std::string("\x01\x00\x00\x00", 4);
  uint32_t len = uint32_t(data.size());
  for (int k = 0; k < 4; ++k)
    h += char((len >> (8 * k)) & 0xFF);
  return h + data;
}

TapFile parse(const std::string& file) {
  TapReadResult r = parse_tap({file.begin(), file.end()}, "long.tap");
  EXPECT_TRUE(r.tap) << r.error;
  return r.tap ? *r.tap : TapFile{};
}

TEST(Datasette, FullWaveEdgesOfALongTapeAreExactToTheUnit) {
  std::vector<uint64_t> expected;
  TapFile tap = parse(long_v1_file(1'200'000, expected));  // about ten minutes
  ASSERT_EQ(tap.pulses, expected);
  TapeSignal s = tape_signal_of(tap);
  const SimTime start = sim_seconds(2.5) + 7;
  std::vector<Edge> edges = play(s, start);
  ASSERT_EQ(edges.size(), 2 * expected.size() + 1) << "with the fall that ends the last pulse";
  uint64_t cycles = 0;  // counted here, pulse by pulse
  for (size_t i = 0; i < expected.size(); ++i) {
    const Edge& fall = edges[2 * i];
    const Edge& rise = edges[2 * i + 1];
    ASSERT_EQ(fall.level, kLineLow) << "pulse " << i;
    ASSERT_EQ(rise.level, kLineHigh) << "pulse " << i;
    ASSERT_TRUE(is_floor_of(fall.at, start, 2 * cycles, s.clock_hz)) << "fall of pulse " << i;
    ASSERT_TRUE(is_floor_of(rise.at, start, 2 * cycles + expected[i], s.clock_hz))
        << "rise of pulse " << i;
    cycles += expected[i];
  }
  EXPECT_GT(sim_to_seconds(edges.back().at - start), 500.0);
  EXPECT_EQ(edges.back().level, kLineLow);
  EXPECT_EQ(edges.back().at, TapePlayer(s, start).end());
  EXPECT_TRUE(is_floor_of(TapePlayer(s, start).end(), start, 2 * cycles, s.clock_hz));
}

struct MotionCase {
  const char* name;
  TapeMotion motion;
};

class DatasetteMotion : public testing::TestWithParam<MotionCase> {};

// A pass that starts further into the tape, or on a motor off its speed, still puts every
// edge at the floor of its exact instant, counted from the first pulse played.
TEST_P(DatasetteMotion, FullWaveEdgesAreExactFromTheFirstPulsePlayed) {
  const TapeMotion m = GetParam().motion;
  std::vector<uint64_t> pulses;
  TapFile tap = parse(long_v1_file(300'000, pulses));  // about two and a half minutes
  TapeSignal s = tape_signal_of(tap);
  const SimTime start = sim_ms(1500) + 3;
  std::vector<Edge> edges = play(s, start, m);
  ASSERT_EQ(edges.size(), 2 * (pulses.size() - m.first_pulse) + 1);
  EXPECT_EQ(TapePlayer(s, start, m).edge_count(), edges.size());
  uint64_t cycles = 0;
  for (size_t i = m.first_pulse; i < pulses.size(); ++i) {
    const Edge& fall = edges[2 * (i - m.first_pulse)];
    const Edge& rise = edges[2 * (i - m.first_pulse) + 1];
    ASSERT_EQ(fall.level, kLineLow) << "pulse " << i;
    ASSERT_EQ(rise.level, kLineHigh) << "pulse " << i;
    ASSERT_TRUE(is_floor_of(fall.at, start, 2 * cycles, s.clock_hz, m.speed_ppm))
        << "fall of pulse " << i;
    ASSERT_TRUE(is_floor_of(rise.at, start, 2 * cycles + pulses[i], s.clock_hz, m.speed_ppm))
        << "rise of pulse " << i;
    cycles += pulses[i];
  }
  EXPECT_EQ(edges.back().level, kLineLow);
  EXPECT_EQ(edges.back().at, TapePlayer(s, start, m).end());
  EXPECT_TRUE(
      is_floor_of(TapePlayer(s, start, m).end(), start, 2 * cycles, s.clock_hz, m.speed_ppm));
}

INSTANTIATE_TEST_SUITE_P(Passes, DatasetteMotion,
                         testing::Values(MotionCase{"later_start", {777, kNominalSpeedPpm}},
                                         MotionCase{"fast_motor", {0, 1004000}},
                                         MotionCase{"slow_motor", {0, 996500}},
                                         MotionCase{"later_and_slow", {12345, 999001}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Datasette, HalfWavePhasesKeepTheirLevelsFromAnyFirstPulse) {
  TapeSignal s{{400, 401, 402, 403, 404}, kTapClockHz[0][0], true};
  for (TapeMotion m : {TapeMotion{1, 1002000}, TapeMotion{2, 998000}}) {
    SCOPED_TRACE("first pulse " + std::to_string(m.first_pulse));
    std::vector<Edge> edges = play(s, 50, m);
    ASSERT_EQ(edges.size(), s.pulses.size() - m.first_pulse + 1) << "with the closing rise";
    EXPECT_EQ(TapePlayer(s, 50, m).edge_count(), edges.size());
    uint64_t cycles = 0;
    for (size_t i = m.first_pulse; i < s.pulses.size(); ++i) {
      const Edge& e = edges[i - m.first_pulse];
      EXPECT_EQ(e.level, i % 2 ? kLineHigh : kLineLow) << "phase " << i;
      EXPECT_TRUE(is_floor_of(e.at, 50, 2 * cycles, s.clock_hz, m.speed_ppm)) << "phase " << i;
      cycles += s.pulses[i];
    }
    EXPECT_EQ(edges.back().level, kLineHigh);
    EXPECT_TRUE(is_floor_of(edges.back().at, 50, 2 * cycles, s.clock_hz, m.speed_ppm));
  }
}

// The last phase ends with an edge of its own: a rise after a low one, a fall after a high
// one, so that no phase runs on into the silence after the tape.
TEST(Datasette, TheLastHalfWavePhaseEndsWithItsOwnEdge) {
  for (size_t phases : {4u, 5u}) {
    SCOPED_TRACE(std::to_string(phases) + " phases");
    TapeSignal s{std::vector<uint64_t>(phases, 400), kTapClockHz[0][0], true};
    std::vector<Edge> edges = play(s, 50);
    ASSERT_EQ(edges.size(), phases + 1);
    EXPECT_EQ(TapePlayer(s, 50).edge_count(), edges.size());
    EXPECT_EQ(edges.back().level, phases % 2 ? kLineHigh : kLineLow);
    EXPECT_EQ(edges.back().at, TapePlayer(s, 50).end());
    EXPECT_TRUE(is_floor_of(edges.back().at, 50, 2 * 400 * phases, s.clock_hz));
  }
}

TEST(Datasette, APassFromBeyondTheLastPulsePlaysNothing) {
  TapeSignal s{{400, 401, 402}, kTapClockHz[0][0], true};
  TapePlayer player(s, 99, {3, kNominalSpeedPpm});
  SimTime at;
  uint8_t level;
  EXPECT_FALSE(player.next(at, level)) << "no closing edge without a phase";
  EXPECT_EQ(player.edge_count(), 0u);
  EXPECT_EQ(player.end(), 99u);
}

TEST(Datasette, HalfWavePhasesAlternateLowFirstAndAreExact) {
  std::vector<uint64_t> phases;
  std::mt19937 rng(99);
  for (int i = 0; i < 400'001; ++i)
    phases.push_back(8 * (0x18 + rng() % 0x40));
  phases[1000] = 0;  // an empty phase (a record of 0 cycles): two edges at one instant
  TapeSignal s{phases, kTapClockHz[2][1], true};
  const SimTime start = 12345;
  std::vector<Edge> edges = play(s, start);
  ASSERT_EQ(edges.size(), phases.size() + 1) << "an odd count gets a closing rise";
  uint64_t cycles = 0;
  for (size_t i = 0; i < phases.size(); ++i) {
    ASSERT_EQ(edges[i].level, i % 2 ? kLineHigh : kLineLow) << "phase " << i;
    ASSERT_TRUE(is_floor_of(edges[i].at, start, 2 * cycles, s.clock_hz)) << "phase " << i;
    cycles += phases[i];
  }
  EXPECT_EQ(edges[1001].at, edges[1000].at);
  EXPECT_EQ(edges.back().level, kLineHigh);
  EXPECT_TRUE(is_floor_of(edges.back().at, start, 2 * cycles, s.clock_hz));
}

TEST(Datasette, FullWaveFallsStaysLowHalfTheLengthAndRises) {
  TapeSignal s{{1000, 2001}, 1000000, false};
  std::vector<Edge> edges = play(s, 0);
  // At 1 MHz one cycle is 1193.182 units: floor of each instant.
  std::vector<std::pair<SimTime, uint8_t>> got, want = {{0, kLineLow},
                                                        {596591, kLineHigh},
                                                        {1193182, kLineLow},
                                                        {2386960, kLineHigh},
                                                        {3580739, kLineLow}};
  for (const Edge& e : edges)
    got.push_back({e.at, e.level});
  EXPECT_EQ(got, want) << "the 2001-cycle pulse rises after 1000.5 cycles, and falls at its end";
}

TEST(Datasette, PcSeesEachEdgeAtTheFirstAccessAtOrAfterIt) {
  SimPc pc;
  pc.set_io_cost(7);
  TapeSignal s{{0x30 * 8, 0x42 * 8, 0x56 * 8}, kTapClockHz[0][0], false};
  TapePlayer player(s, sim_us(100));
  std::vector<LineChange> script;
  SimTime at;
  uint8_t level;
  while (player.next(at, level))
    script.push_back({at, level, kSenseRunning});
  pc.script_lines(script);
  size_t seen = 0;
  uint8_t last = 0x40;
  while (seen < script.size()) {
    SimTime t = pc.now();
    uint8_t v = pc.inp(0x379) & 0x40;
    if (v != last) {
      EXPECT_GE(t, script[seen].at);
      EXPECT_LT(t, script[seen].at + 7);
      ++seen;
      last = v;
    }
  }
}

}  // namespace
}  // namespace dubrec
