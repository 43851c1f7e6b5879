// The capture loops on the simulated PC, with scripted datasette signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/interval.h"
#include "base/settings.h"
#include "capture/capture_rig.h"
#include "capture/capture_state.h"
#include "capture/recorders.h"
#include "capture/timer.h"
#include "tap/convert.h"

namespace dubrec::test {
namespace {

constexpr SimTime kHalf = sim_ticks(200);  // a 400-tick wave: about TAP value 41

int marker_count(const std::vector<uint16_t>& e, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from; i < to; ++i)
    n += (e[i] & 0xFF) == 0xFF;
  return n;
}

// Intervals between consecutive entries from..to, in ticks.
std::vector<uint32_t> intervals(const std::vector<uint16_t>& e, size_t from, size_t to) {
  std::vector<uint32_t> t;
  for (size_t i = from; i < to; ++i)
    t.push_back(elapsed_ticks(e[i - 1], e[i]));
  return t;
}

// Every interval within one loop pass (a few ticks) of `ticks`.
void expect_near(const std::vector<uint32_t>& t, uint32_t ticks) {
  for (size_t i = 0; i < t.size(); ++i)
    EXPECT_LE(std::abs(int64_t(t[i]) - int64_t(ticks)), 8) << "interval " << i;
}

// --- The C64S interface loop --------------------------------------------------------

TEST(RecordAdapter, StoppedTapeGetsOnlyThePlayPrompt) {
  CaptureRig rig(0);
  rig.on_play = [](SimTime t) { return std::vector<LineChange>{{t + sim_ms(700), H, STOP}}; };
  rig.run();
  EXPECT_EQ(rig.console.out.rfind("Recording from C64S interface\nPress <PLAY> on tape!\n", 0), 0u)
      << rig.console.out;
}

TEST(RecordAdapter, RunningTapeIsFirstAskedToStop) {
  CaptureRig rig(0, 1, true);
  rig.on_play = [](SimTime t) { return std::vector<LineChange>{{t + sim_ms(700), H, STOP}}; };
  rig.run();
  EXPECT_EQ(
      rig.console.out.rfind(
          "Recording from C64S interface\nPlease <STOP> the tape.\nPress <PLAY> on tape!\n", 0),
      0u)
      << rig.console.out;
}

// A read line high at timer start: the start reference falls on the first 1->0 change.
std::vector<LineChange> hundred_periods_after_first_fall(SimTime press) {
  SimTime first = press + kPlayToTimer + sim_ms(1);
  auto changes = square_wave(first, kHalf, 101);
  stop_at(changes, first + 201 * kHalf + kHalf / 2);  // during the last high phase
  return changes;
}

TEST(RecordAdapter, FullWavesFromFallToFall) {
  CaptureRig rig(0);
  rig.on_play = hundred_periods_after_first_fall;
  auto e = rig.run();
  ASSERT_EQ(e.size(), 102u);  // start reference, 100 falls, the stop
  expect_near(intervals(e, 1, 101), 400);
  // The start reference is the first fall, 1 ms of virtual time after the timer started.
  EXPECT_NEAR(double(elapsed_ticks(0, e[0])), 1193.0, 8.0);
  EXPECT_TRUE(rig.pc.interrupts_enabled());
}

TEST(RecordAdapter, HalfWavesStoreEveryChange) {
  CaptureRig rig(0, 2);
  rig.on_play = hundred_periods_after_first_fall;
  auto e = rig.run();
  ASSERT_EQ(e.size(), 203u);  // start, 200 changes, the rise before the stop, the stop
  expect_near(intervals(e, 1, 202), 200);
}

TEST(RecordAdapter, LowLineAtTimerStartGivesTheReferenceAtOnce) {
  CaptureRig rig(0);
  rig.on_play = [](SimTime press) {
    std::vector<LineChange> c{{press + sim_ms(100), L, RUN}};  // low before timing starts
    SimTime rise = press + kPlayToTimer + sim_ms(2);
    c.push_back({rise, H, RUN});
    c.push_back({rise + kHalf, L, RUN});
    c.push_back({rise + 2 * kHalf, H, RUN});
    stop_at(c, rise + 3 * kHalf);
    return c;
  };
  auto e = rig.run();
  ASSERT_EQ(e.size(), 3u);  // the reference at once, the fall, the stop in the high phase
  EXPECT_LT(elapsed_ticks(0, e[0]), 16u);  // a few accesses after the timer start
  // Full waves: the first interval runs from the start of timing to the first fall.
  EXPECT_NEAR(double(elapsed_ticks(e[0], e[1])), 2386.0 + 200.0, 16.0);
}

TEST(RecordAdapter, TwoTenthsOfASecondBetweenEdgesHoldThreeMarkers) {
  CaptureRig rig(0);
  rig.on_play = [](SimTime press) {
    SimTime first = press + kPlayToTimer + sim_ms(1);
    std::vector<LineChange> c{{first, L, RUN}, {first + kHalf, H, RUN}};
    SimTime second = first + 2 * kHalf;
    c.push_back({second, L, RUN});
    c.push_back({second + kHalf, H, RUN});
    SimTime third = second + sim_ms(200);
    c.push_back({third, L, RUN});
    c.push_back({third + kHalf, H, RUN});
    stop_at(c, third + kHalf + kHalf / 2);
    return c;
  };
  auto e = rig.run();
  // start reference, the second fall, 3 markers, the third fall, the stop
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(marker_count(e, 2, 5), 3);
  EXPECT_EQ(elapsed_ticks(e[1], e[2]), 65281u + (e[1] & 0xFF));
  EXPECT_EQ(elapsed_ticks(e[2], e[3]), 65536u);
}

struct StopInWaitCase {
  int32_t tapvers;
  size_t entries;
};

class RecordAdapterStopInWait : public testing::TestWithParam<StopInWaitCase> {};

TEST_P(RecordAdapterStopInWait, ConvertsNothingOrAFewTicks) {
  CaptureRig rig(0, GetParam().tapvers);
  rig.on_play = [](SimTime press) {
    return std::vector<LineChange>{{press + sim_ms(200), H, STOP}};
  };
  auto e = rig.run();
  ASSERT_EQ(e.size(), GetParam().entries);
  if (e.size() == 3) {
    EXPECT_LT(elapsed_ticks(e[0], e[1]), 16u);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordAdapterStopInWait,
                         testing::Values(StopInWaitCase{1, 2}, StopInWaitCase{2, 3},
                                         StopInWaitCase{0, 2}));

TEST(RecordAdapter, StartsTimingWithTheSequenceAndReadsTheLatchedCount) {
  CaptureRig rig(0);
  rig.on_play = hundred_periods_after_first_fall;
  rig.pc.log_accesses(1 << 20);
  auto e = rig.run();
  const auto& log = rig.pc.access_log();
  auto start = std::find_if(log.begin(), log.end(), [](const PortAccess& a) {
    return a.write && a.port == 0x43 && a.value == 0x34;
  });
  ASSERT_NE(start, log.end());
  EXPECT_EQ(start[1].port, 0x40);
  EXPECT_TRUE(start[1].write && start[1].value == 0);
  EXPECT_EQ(start[2].port, 0x40);
  EXPECT_TRUE(start[2].write && start[2].value == 0);
  // Then only status reads until the first fall, then the latch and its three reads.
  auto latch =
      std::find_if(start + 3, log.end(), [](const PortAccess& a) { return a.port != 0x379; });
  ASSERT_LE(latch + 4, log.end());
  EXPECT_TRUE(latch[0].write && latch[0].port == 0x43 && latch[0].value == 0x00);
  EXPECT_TRUE(!latch[1].write && latch[1].port == 0x40);
  EXPECT_TRUE(!latch[2].write && latch[2].port == 0x61);
  EXPECT_TRUE(!latch[3].write && latch[3].port == 0x40);
  // The entry holds the latched count, low byte first.
  EXPECT_EQ(rig.buffer[0], latch[1].value);
  EXPECT_EQ(rig.buffer[1], latch[3].value);
  EXPECT_EQ(e[0], rig.pc.timer().count_at(latch[0].at));
}

// --- The X1541, XE1541 and XA1541 loops ---------------------------------------------

struct CableCase {
  int32_t cable;
  const char* first_line;
  uint16_t setup_port;
  uint8_t setup_value;
};

class RecordChanges : public testing::TestWithParam<CableCase> {};

// 100 periods from 10 ms after the timer start, then the stop.
std::vector<LineChange> hundred_periods_then_stop(SimTime press) {
  SimTime first = press + kPlayToTimer + sim_ms(10);
  auto c = square_wave(first, kHalf, 100);
  stop_at(c, first + 200 * kHalf + kHalf);
  return c;
}

TEST_P(RecordChanges, PromptsAndWritesTheCableSetupFirst) {
  CaptureRig rig(GetParam().cable, 1, true);
  rig.on_play = hundred_periods_then_stop;
  rig.pc.log_accesses(16);
  rig.run();
  EXPECT_EQ(rig.console.out.rfind(std::string(GetParam().first_line) +
                                      "\nPlease <STOP> the tape.\nPress <PLAY> on tape!\n",
                                  0),
            0u)
      << rig.console.out;
  ASSERT_FALSE(rig.pc.access_log().empty());
  const PortAccess& first = rig.pc.access_log()[0];
  EXPECT_TRUE(first.write);
  EXPECT_EQ(first.port, GetParam().setup_port);
  EXPECT_EQ(first.value, GetParam().setup_value);
}

TEST_P(RecordChanges, StoppedTapeGetsOnlyThePlayPrompt) {
  CaptureRig rig(GetParam().cable);
  rig.on_play = hundred_periods_then_stop;
  rig.run();
  EXPECT_EQ(
      rig.console.out.rfind(std::string(GetParam().first_line) + "\nPress <PLAY> on tape!\n", 0),
      0u)
      << rig.console.out;
}

TEST_P(RecordChanges, EveryChangeIsAnEntry) {
  CaptureRig rig(GetParam().cable);
  rig.on_play = hundred_periods_then_stop;
  auto e = rig.run();
  ASSERT_EQ(e.size(), 201u);  // 200 changes, the first of them entry 0, then the stop
  expect_near(intervals(e, 1, 200), 200);
  EXPECT_EQ(marker_count(e, 0, e.size()), 0);
  EXPECT_TRUE(rig.pc.interrupts_enabled());
}

TEST_P(RecordChanges, QuietStartGivesMarkersOfBandZero) {
  CaptureRig rig(GetParam().cable);
  rig.on_play = [](SimTime press) {
    SimTime first = press + kPlayToTimer + sim_ms(200);
    auto c = square_wave(first, kHalf, 2);
    stop_at(c, first + 5 * kHalf);
    return c;
  };
  auto e = rig.run();
  ASSERT_EQ(e.size(), 3u + 4u + 1u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(e[i], 0x00FF) << i;
  EXPECT_EQ(elapsed_ticks(e[0], e[1]), 65536u);
  EXPECT_NE(e[3] & 0xFF, 0xFF);
}

TEST_P(RecordChanges, SenseGlitchGivesTwoEntriesWithoutAReadChange) {
  CaptureRig rig(GetParam().cable);
  rig.on_play = [&rig](SimTime press) {
    SimTime glitch = press + kPlayToTimer + sim_ms(10);
    // Exactly one quiet pass long: one pass sees it, the fresh read after the store does not.
    SimTime length = 5 * rig.pc.io_cost();
    std::vector<LineChange> c{{glitch, H, STOP}, {glitch + length, H, RUN}};
    c.push_back({glitch + sim_ms(10), L, RUN});
    stop_at(c, glitch + sim_ms(20));
    return c;
  };
  auto e = rig.run();
  ASSERT_EQ(e.size(), 4u);  // glitch, the out-of-step pass, the fall, the stop
  EXPECT_LT(elapsed_ticks(e[0], e[1]), 16u);
  EXPECT_NEAR(double(elapsed_ticks(e[1], e[2])), 11932.0, 16.0);
}

TEST_P(RecordChanges, TapeStoppedInTheWaitIsOneChange) {
  CaptureRig rig(GetParam().cable);
  rig.on_play = [](SimTime press) {
    std::vector<LineChange> c{{press + sim_ms(200), H, STOP}};
    c.push_back({press + sim_ms(900), H, RUN});  // running again: must not flood the buffer
    c.push_back({press + sim_ms(950), L, RUN});
    return c;
  };
  auto e = rig.run();
  EXPECT_EQ(e.size(), 1u);
}

TEST_P(RecordChanges, HalfWaveOptionChangesNoEntry) {
  CaptureRig full(GetParam().cable, 1);
  full.on_play = hundred_periods_then_stop;
  auto a = full.run();
  CaptureRig half(GetParam().cable, 2);
  half.on_play = hundred_periods_then_stop;
  auto b = half.run();
  EXPECT_EQ(a, b);
}

// Waves of alternately short-long and long-short halves: fall to fall they are all 400 ticks
// long, rise to rise 600 and 200, so a join in the wrong phase shows.
constexpr SimTime kShortHalf = sim_ticks(100);
constexpr SimTime kLongHalf = sim_ticks(300);
constexpr int kWaves = 10;

std::vector<LineChange> uneven_waves(SimTime first_fall, int waves) {
  std::vector<LineChange> c;
  SimTime t = first_fall;
  for (int i = 0; i < waves; ++i) {
    SimTime low = i % 2 ? kLongHalf : kShortHalf;
    SimTime high = i % 2 ? kShortHalf : kLongHalf;
    c.push_back({t, L, RUN});
    c.push_back({t + low, H, RUN});
    t += low + high;
  }
  return c;
}

int64_t units(SimTime t) {
  return tap_value(kDefaultFrequency, uint32_t(sim_to_ticks(t)));
}

TEST_P(RecordChanges, JoinsTheHalvesFromFallToFallWhicheverWayTheLineStarts) {
  for (bool starts_low : {false, true}) {
    SCOPED_TRACE(starts_low ? "line low at timer start" : "line high at timer start");
    constexpr SimTime kFirstHigh = sim_ticks(200);  // after a first change that rises
    CaptureRig rig(GetParam().cable);
    rig.on_play = [&](SimTime press) {
      SimTime first = press + kPlayToTimer + sim_ms(2);
      std::vector<LineChange> c;
      if (starts_low) {
        c.push_back({press + sim_ms(100), L, RUN});
        c.push_back({first, H, RUN});
        first += kFirstHigh;
      }
      auto waves = uneven_waves(first, kWaves);
      c.insert(c.end(), waves.begin(), waves.end());
      stop_at(c, c.back().at + kShortHalf);  // in the high half of the last wave
      return c;
    };
    auto e = rig.run();
    ASSERT_EQ(e.size(), 2u * kWaves + (starts_low ? 2 : 1));
    EXPECT_EQ(last_capture_edges().high_before_first, !starts_low);
    EXPECT_TRUE(last_capture_edges().every_change);

    std::vector<uint8_t> bytes(rig.buffer.begin(), rig.buffer.begin() + 2 * e.size());
    const EntryLayout layout = last_capture_edges();
    std::vector<TapItem> items =
        convert_to_items(bytes.data(), int32_t(e.size()) - 2, kDefaultFrequency, layout, 1);
    // Fall to fall; the high half after a first rise joins the first wave, and the low half
    // of the wave cut by the stop joins the last one.
    std::vector<int64_t> want(kWaves - 1, units(kShortHalf + kLongHalf));
    if (starts_low) want.front() = units(kFirstHigh + kShortHalf + kLongHalf);
    want.back() = units(kShortHalf + kLongHalf + kLongHalf);
    ASSERT_EQ(items.size(), want.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].kind, TapItem::Kind::kPulseByte) << i;
      EXPECT_LE(std::abs(items[i].value - want[i]), 1) << "pulse " << i << ": " << items[i].value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cables, RecordChanges,
    testing::Values(CableCase{1, "Recording from X1541 interface", 0x37A, 0x04},
                    CableCase{2, "Recording from XE1541 interface", 0x37A, 0x04},
                    CableCase{3, "Recording from XA1541 interface", 0x37A, 0x0B}));

TEST(RecordXe1541, XeAndXaDifferOnlyInFirstLineAndSetup) {
  std::vector<PortAccess> logs[2];
  std::vector<uint16_t> entries[2];
  for (int i = 0; i < 2; ++i) {
    CaptureRig rig(2 + i);
    rig.on_play = hundred_periods_then_stop;
    rig.pc.log_accesses(1 << 22);
    entries[i] = rig.run();
    logs[i] = rig.pc.access_log();
  }
  EXPECT_EQ(entries[0], entries[1]);
  ASSERT_EQ(logs[0].size(), logs[1].size());
  EXPECT_EQ(logs[0][0].value, 0x04);
  EXPECT_EQ(logs[1][0].value, 0x0B);
  for (size_t k = 1; k < logs[0].size(); ++k)
    ASSERT_EQ(logs[0][k], logs[1][k]) << "access " << k;
}

TEST(RecordX1541, TimerStartsBeforeTheExpectedStateIsRead) {
  CaptureRig rig(1);
  rig.on_play = hundred_periods_then_stop;
  rig.pc.log_accesses(1 << 20);
  rig.run();
  const auto& log = rig.pc.access_log();
  auto start = std::find_if(log.begin(), log.end(), [](const PortAccess& a) {
    return a.write && a.port == 0x43 && a.value == 0x34;
  });
  ASSERT_LE(start + 6, log.end());
  EXPECT_TRUE(start[1].port == 0x40 && start[2].port == 0x40);
  // The expected state, the first pass, then a quiet pass's timer reading.
  EXPECT_TRUE(!start[3].write && start[3].port == 0x37A);
  EXPECT_TRUE(!start[4].write && start[4].port == 0x37A);
  EXPECT_TRUE(start[5].write && start[5].port == 0x43 && start[5].value == 0x00);
}

// --- The full buffer ----------------------------------------------------------------

class FullBuffer : public testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(FullBuffer, EndsTheCaptureWithoutAByteTooMany) {
  auto [c, v] = GetParam();
  CaptureRig rig(c, v);
  rig.on_play = [](SimTime press) {
    SimTime first = press + kPlayToTimer + sim_ms(1);
    auto changes = square_wave(first, kHalf, 1000);
    stop_at(changes, first + 2000 * kHalf + kHalf / 2);
    return changes;
  };
  for (size_t size : {64u, 66u, 70u}) {
    buffersize = uint32_t(size);
    auto e = rig.run();
    EXPECT_LE(e.size() * 2, size);
    EXPECT_GE(e.size() * 2 + kStoreReserve, size);
    EXPECT_TRUE(capture_filled_buffer(rig.buffer.data(), rig.buffer.data() + 2 * e.size(), size));
    for (size_t i = size; i < rig.buffer.size(); ++i)
      ASSERT_EQ(rig.buffer[i], CaptureRig::kGuardByte) << "byte " << i << " of " << size;
    EXPECT_TRUE(rig.pc.interrupts_enabled());
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, FullBuffer,
                         testing::Values(std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 1},
                                         std::pair{2, 1}, std::pair{3, 1}));

// --- Stores and wrap markers, driven directly ---------------------------------------

class Stores : public testing::Test {
 protected:
  void SetUp() override { start_timer(); }
  // Moves virtual time on until the timer's count is `count`.
  void advance_to_count(uint16_t count) {
    while (pc.timer().count_at(pc.now()) != count)
      pc.advance(sim_ticks(1) / 4);
  }
  SimPc pc;
  MachineScope scope{pc};
  uint8_t buffer[64] = {};
  CaptureState s{buffer, sizeof buffer};
};

TEST_F(Stores, MarkerAfterAnEdgeWithLowByte40Is65345Ticks) {
  advance_to_count(0x7F40);  // the latch is the store's first access
  store_edge_plain(s);
  uint16_t edge = entry_at(buffer);
  ASSERT_EQ(edge, 0x7F40);
  while (s.write_position == buffer + 2)
    check_wrap(s);
  uint16_t marker = entry_at(buffer + 2);
  EXPECT_EQ(marker, 0x7FFF);
  EXPECT_EQ(elapsed_ticks(edge, marker), 65345u);
}

TEST_F(Stores, CheckedEdgeStoresTheDueMarkerFirst) {
  s.last_high = 0x12;
  s.wrap_flag = true;
  advance_to_count(0x1250);
  store_edge_checked(s);
  ASSERT_EQ(s.write_position, buffer + 4);
  EXPECT_EQ(entry_at(buffer), 0x12FF);
  EXPECT_EQ(entry_at(buffer + 2), 0x12FE);
  EXPECT_EQ(elapsed_ticks(entry_at(buffer), entry_at(buffer + 2)), 1u);
  EXPECT_FALSE(s.wrap_flag);
}

TEST_F(Stores, PlainEdgeStoresAsRead) {
  s.last_high = 0x12;
  s.wrap_flag = true;
  advance_to_count(0x1250);
  store_edge_plain(s);
  ASSERT_EQ(s.write_position, buffer + 2);
  EXPECT_EQ(buffer[1], 0x12);
  EXPECT_NE(buffer[0], 0xFE);
  EXPECT_FALSE(s.wrap_flag);
}

TEST_F(Stores, ThreeAndAHalfTurnsHoldThreeMarkers) {
  store_edge_plain(s);
  SimTime until = pc.now() + sim_ticks(229376);
  while (pc.now() < until)
    check_wrap(s);
  EXPECT_EQ(s.write_position, buffer + 2 + 3 * 2);
}

TEST(IntervalRule, EntriesAreLowByteFirstAndCountDown) {
  struct Case {
    uint16_t a, b;
    uint32_t ticks;
  };
  for (Case c : {Case{0x0010, 0x0005, 11}, Case{0x0005, 0xFFF0, 21}, Case{0x1234, 0x1234, 65536},
                 Case{0x0001, 0x0000, 1}, Case{0x0000, 0xFFFF, 1}})
    EXPECT_EQ(elapsed_ticks(c.a, c.b), c.ticks) << std::hex << c.a << " " << c.b;
  const uint8_t stored[2] = {0x34, 0x12};
  EXPECT_EQ(entry_at(stored), 0x1234);
}

}  // namespace
}  // namespace dubrec::test
