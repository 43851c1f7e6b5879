// Channel 0 of the simulated 8254, driven through its ports as the capture code drives it.
#include <gtest/gtest.h>

#include "base/units.h"
#include "hw/sim/sim_pc.h"

namespace dubrec {
namespace {

// The program's start_timer: mode word, then reload low and high byte.
SimTime start_timer(SimPc& pc, uint16_t reload = 0) {
  // The mode word must come first, as a reload byte without it is refused.
  pc.outp(kTimerCommandPort, kTimerModeRateGenerator);
  pc.outp(kTimerChannel0Port, uint8_t(reload));
  // Counting starts with the high byte's write, and an access happens at the instant it begins, so
  // the time is taken before that write and not after it.
  SimTime load = pc.now();
  pc.outp(kTimerChannel0Port, uint8_t(reload >> 8));
  return load;
}

// The program's read_timer: latch, low byte, port 0x61, high byte. Returns the reading and
// the instant of the latch.
struct Reading {
  uint16_t count;
  SimTime latched_at;
};
Reading read_timer(SimPc& pc) {
  // Taken before the write for the same reason: the latch acts when its access begins, not when
  // its cost has been paid.
  SimTime at = pc.now();
  pc.outp(kTimerCommandPort, kTimerLatchChannel0);
  uint8_t lo = pc.inp(kTimerChannel0Port);
  // The value is dropped; the access only puts more time between the two byte reads, which the
  // latched count must survive.
  pc.inp(kSystemControlPort);
  uint8_t hi = pc.inp(kTimerChannel0Port);
  return {uint16_t(lo | hi << 8), at};
}

// Written from the timer's definition, independently of the simulator's code.
uint16_t expected_count(SimTime load, SimTime at, uint32_t reload = 65536) {
  // A tick is 1000 units, and the division drops the started one, so the count holds for a whole
  // tick.
  uint64_t ticks = (at - load) / 1000;
  // With 65536, tick 0 gives 65536, which the cast turns into 0, and tick 1 gives 65535. With
  // 1000, tick 999 gives 1 and tick 1000 gives 1000 again, never 0.
  return uint16_t(reload - ticks % reload);
}

struct LatchCase {
  const char* name;
  SimTime wait;    // virtual time between the timer start and the latch
  uint32_t io_ns;  // cost of one port access
};

class TimerLatch : public testing::TestWithParam<LatchCase> {};

TEST_P(TimerLatch, ReadingIsTheCountAtTheLatchInstant) {
  const LatchCase& c = GetParam();
  SimPc pc;
  // Set before the timer starts, because the start's last write also costs time: the latch comes
  // one access cost plus the wait after the load.
  pc.set_io_cost_ns(c.io_ns);
  SimTime load = start_timer(pc);
  pc.advance(c.wait);
  Reading r = read_timer(pc);
  // Slow accesses put the two byte reads ticks after the latch; they still give its count.
  EXPECT_EQ(r.count, expected_count(load, r.latched_at))
      << "latched " << (r.latched_at - load) << " units after the load";
}

// At 1000 ns an access costs 1193 units. first_tick therefore latches in tick 1, just_before_wrap
// at exactly 65535 ticks, where the count is 1, and after_wrap in tick 65537. On slow_bus an
// access takes about 477 ticks, so the live count has moved far on before the bytes are read.
INSTANTIATE_TEST_SUITE_P(
    Waits, TimerLatch,
    testing::Values(LatchCase{"first_tick", 0, 1000}, LatchCase{"mid_turn", sim_ms(20), 1000},
                    LatchCase{"just_before_wrap", sim_ticks(65535) - sim_ns(1000), 1000},
                    LatchCase{"after_wrap", sim_ticks(65536), 1000},
                    LatchCase{"slow_bus", sim_ms(3), 400000},
                    LatchCase{"ten_minutes", sim_seconds(600.0) + 777, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timer, ReloadZeroStartsAt65536AndRunsWithoutGap) {
  SimPc pc;
  SimTime load = start_timer(pc, 0);
  const PitChannel0& t = pc.timer();
  EXPECT_EQ(t.reload(), 65536u);
  EXPECT_EQ(t.count_at(load), 0) << "65536 reads as 0 at the load instant";
  EXPECT_EQ(t.count_at(load + sim_ticks(1) - 1), 0);
  EXPECT_EQ(t.count_at(load + sim_ticks(1)), 65535);
  // 65536 - 256 is 0xFF00, the last count whose high byte is 0xFF.
  EXPECT_EQ(t.count_at(load + sim_ticks(256)) >> 8, 0xFF);
  EXPECT_EQ(t.count_at(load + sim_ticks(65535)), 1);
  EXPECT_EQ(t.count_at(load + sim_ticks(65536)), 0);
  EXPECT_EQ(t.count_at(load + sim_ticks(65537)), 65535) << "wraps from 0 to 65535";
}

TEST(Timer, FirstReadingsAfterTheStartHaveHighByteFF) {
  SimPc pc;
  start_timer(pc);
  // The count at the load instant reads 0, with high byte 0. The start's last write takes 1193
  // units, more than one tick, so the latch already finds 65535.
  EXPECT_EQ(read_timer(pc).count >> 8, 0xFF);
}

TEST(Timer, FullTurnLaterGivesTheSameReading) {
  SimPc pc;
  start_timer(pc);
  pc.advance(sim_ms(7));
  Reading first = read_timer(pc);
  // The first reading used up four accesses after its latch; subtracting now takes them out, so
  // the second latch falls exactly one turn after the first.
  pc.advance(first.latched_at + sim_ticks(65536) - pc.now());
  Reading second = read_timer(pc);
  EXPECT_EQ(second.latched_at - first.latched_at, sim_ticks(65536));
  EXPECT_EQ(second.count, first.count);
}

TEST(Timer, OtherReloadValuesCountFromNDownTo1) {
  SimPc pc;
  // 1000 is 0x03E8, so both reload bytes matter here, unlike with a reload of 0.
  SimTime load = start_timer(pc, 1000);
  const PitChannel0& t = pc.timer();
  EXPECT_EQ(t.count_at(load), 1000);
  EXPECT_EQ(t.count_at(load + sim_ticks(999)), 1);
  EXPECT_EQ(t.count_at(load + sim_ticks(1000)), 1000);
}

TEST(Timer, RestartLoadsAgain) {
  SimPc pc;
  start_timer(pc);
  pc.advance(sim_ms(11));
  // The expected count is measured from this second load; a timer still running from the first
  // would be about 13125 ticks further down.
  SimTime load = start_timer(pc);
  Reading r = read_timer(pc);
  EXPECT_EQ(r.count, expected_count(load, r.latched_at));
}

struct Misuse {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*act)(SimPc&);
  // Matched as a regular expression against the error output, which is why one case can use .* in
  // it.
  const char* message;
};

class TimerMisuse : public testing::TestWithParam<Misuse> {};

TEST_P(TimerMisuse, IsRefusedLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The machine is built inside the death statement, so each case begins with a fresh one whose
  // timer has not been started.
  EXPECT_DEATH(GetParam().act(*std::make_unique<SimPc>()), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerMisuse,
    testing::Values(
        Misuse{"latch_before_start", [](SimPc& pc) { pc.outp(0x43, 0x00); }, "before channel 0"},
        Misuse{"read_without_latch",
               [](SimPc& pc) {
                 // With the timer running, the missing latch is the only thing left to refuse.
                 start_timer(pc);
                 pc.inp(0x40);
               },
               "without a latched count"},
        Misuse{"double_latch",
               [](SimPc& pc) {
                 start_timer(pc);
                 // This latch is valid; the next one is refused because neither byte of the first
                 // has been read.
                 pc.outp(0x43, 0x00);
                 pc.outp(0x43, 0x00);
               },
               "still unread"},
        Misuse{"other_mode", [](SimPc& pc) { pc.outp(0x43, 0x36); }, "0x36.*not simulated"},
        Misuse{"data_without_mode", [](SimPc& pc) { pc.outp(0x40, 0); }, "without a preceding"},
        Misuse{"unknown_port", [](SimPc& pc) { pc.inp(0x42); }, "port 0x0042"},
        Misuse{"write_0x61", [](SimPc& pc) { pc.outp(0x61, 3); }, "port 0x0061"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec
