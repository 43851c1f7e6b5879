#include "hw/linux/emulated_timer.h"

#include <gtest/gtest.h>

#include "base/exit_error.h"
#include "hw/linux_fakes.h"

namespace dubrec {
namespace {

using test::FakeClock;

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kUs = 1000;

// The capture loops' four accesses: latch, low byte, port 0x61, high byte.
uint16_t read_timer(EmulatedTimer& timer) {
  timer.write(0x43, 0x00);
  uint8_t low = timer.read(0x40);
  timer.read(0x61);
  uint8_t high = timer.read(0x40);
  return uint16_t(high << 8 | low);
}

void start_timer(EmulatedTimer& timer, uint8_t low = 0, uint8_t high = 0) {
  timer.write(0x43, 0x34);
  timer.write(0x40, low);
  timer.write(0x40, high);
}

struct CountCase {
  uint64_t after_load_ns;
  uint16_t count;
};

class EmulatedTimerCount : public testing::TestWithParam<CountCase> {};

// The count runs 0, 65535, ..., 1, 0 at 1193182 ticks per second, with ticks taken from
// the time since the load as a whole, so that hours later it has not drifted by a tick.
TEST_P(EmulatedTimerCount, FollowsTheTimeSinceTheLoad) {
  FakeClock clock;
  EmulatedTimer timer(clock);
  start_timer(timer);
  clock.ns += GetParam().after_load_ns;
  EXPECT_EQ(read_timer(timer), GetParam().count) << "at " << GetParam().after_load_ns << " ns";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, EmulatedTimerCount, testing::Values(
    CountCase{0, 0x0000},
    CountCase{838, 0x0000},                 // 0.9999 ticks
    CountCase{839, 0xFFFF},                 // the first tick
    CountCase{51019878, 0x1234},            // 60876 ticks
    CountCase{54925401, 0x0001},            // 65535 ticks
    CountCase{54925402, 0x0000},            // a full turn of 65536 ticks
    CountCase{54925402 + 839, 0xFFFF},      // the turn after it, read alike
    CountCase{1000000000, 0xCB22},          // 1193182 ticks
    CountCase{3600000000000, 0x8E20},       // an hour: 4295455200 ticks
    CountCase{18000123456789, 0x8736},      // five hours: past 2^64 / 1193182 ns
    CountCase{32768000000000, 0x0000},      // 32768 s is a whole number of turns...
    CountCase{32768000000839, 0xFFFF}));    // ...and reads as the load did
// clang-format on

TEST(EmulatedTimer, TicksAfterIsExactForAnySpan) {
  EXPECT_EQ(ticks_after(0), 0u);
  EXPECT_EQ(ticks_after(838), 0u);
  EXPECT_EQ(ticks_after(839), 1u);
  EXPECT_EQ(ticks_after(1000000000), 1193182u);
  EXPECT_EQ(ticks_after(UINT64_MAX), 22010322987356910ull);  // 18446744073.709551615 s
}

TEST(EmulatedTimer, LatchedCountIsTheCountAtTheLatch) {
  FakeClock clock;
  EmulatedTimer timer(clock);
  start_timer(timer);
  clock.ns += 51019878;  // count 0x1234
  timer.write(0x43, 0x00);
  clock.ns += 10 * kMs;
  timer.write(0x43, 0x00);  // a second latch before the bytes are read keeps the first
  EXPECT_EQ(timer.read(0x40), 0x34) << "low byte first";
  clock.ns += 10 * kMs;
  timer.read(0x61);
  EXPECT_EQ(timer.read(0x40), 0x12);
  // Both bytes read: the next latch takes the count anew, 20 ms (23864 ticks) later.
  EXPECT_EQ(read_timer(timer), uint16_t(0x1234 - 23863));
}

TEST(EmulatedTimer, ModeWordHoldsTheCountUntilTheReloadIsComplete) {
  FakeClock clock;
  EmulatedTimer timer(clock);
  clock.ns += 839;  // count 0xFFFF since start-up
  timer.write(0x43, 0x34);
  clock.ns += 5 * kMs;
  timer.write(0x40, 0x00);
  EXPECT_EQ(read_timer(timer), 0xFFFF);
  clock.ns += 5 * kMs;
  timer.write(0x40, 0x00);  // the load: counting starts over from 65536
  EXPECT_EQ(read_timer(timer), 0x0000);
  clock.ns += 839;
  EXPECT_EQ(read_timer(timer), 0xFFFF);
}

TEST(EmulatedTimer, OtherReloadValuesCountDownToOne) {
  FakeClock clock;
  EmulatedTimer timer(clock);
  start_timer(timer, 0xE8, 0x03);  // 1000
  uint64_t load = clock.ns;
  EXPECT_EQ(read_timer(timer), 1000);
  clock.ns = load + 839;  // 1 tick
  EXPECT_EQ(read_timer(timer), 999);
  clock.ns = load + 837258;  // 999 ticks
  EXPECT_EQ(read_timer(timer), 1);
  clock.ns = load + 838096;  // 1000 ticks: reloaded
  EXPECT_EQ(read_timer(timer), 1000);
}

TEST(EmulatedTimer, UnlatchedReadsFollowTheRunningCount) {
  FakeClock clock;
  EmulatedTimer timer(clock);
  start_timer(timer);
  clock.ns += 51019878;  // 0x1234
  EXPECT_EQ(timer.read(0x40), 0x34);
  clock.ns += 256 * 839;  // 256 ticks later the high byte has dropped by one
  EXPECT_EQ(timer.read(0x40), 0x11);
}

// Every latch is shown to the watch, with the time it was taken at and the count it holds;
// and only while the watch is armed.
TEST(EmulatedTimer, ShowsItsLatchesToTheWatch) {
  FakeClock clock;
  EmulatedTimer timer(clock);
  BlindSpotWatch watch;
  timer.show_latches_to(&watch);
  start_timer(timer);
  BlindSpotLog log(4);
  log.threshold = 10 * kUs;
  read_timer(timer);  // not armed: not seen
  watch.arm(log, clock.ns);
  clock.ns += 50 * kUs;
  watch.line_read(clock.ns);
  clock.ns += 5 * kUs;
  uint16_t count = read_timer(timer);
  watch.disarm();
  ASSERT_EQ(log.spots().size(), 1u);
  EXPECT_EQ(log.spots()[0].count, count);
  EXPECT_EQ(log.spots()[0].window, 55 * kUs);  // back to the arming: only one read before
  clock.ns += 500 * kUs;
  read_timer(timer);
  EXPECT_EQ(log.spots().size(), 1u);
}

struct Refusal {
  bool write;
  uint16_t port;
  uint8_t value;
  std::string message;
};

class EmulatedTimerRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(EmulatedTimerRefuses, WhatAn8254ChannelZeroInModeTwoDoesNotNeed) {
  FakeClock clock;
  EmulatedTimer timer(clock);
  const Refusal& r = GetParam();
  try {
    if (r.write)
      timer.write(r.port, r.value);
    else
      timer.read(r.port);
    ADD_FAILURE() << "not refused";
  } catch (const ExitError& e) {
    EXPECT_EQ(e.code(), kExitInternal);
    EXPECT_EQ(e.message(), r.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmulatedTimerRefuses,
    testing::Values(Refusal{true, 0x43, 0x36,
                            "Internal error: timer command 36 is not emulated on this machine!\n"},
                    Refusal{true, 0x43, 0x40,
                            "Internal error: timer command 40 is not emulated on this machine!\n"},
                    Refusal{true, 0x43, 0xC2,
                            "Internal error: timer command c2 is not emulated on this machine!\n"},
                    Refusal{false, 0x43, 0,
                            "Internal error: I/O port 0043 cannot be read on this machine!\n"},
                    Refusal{true, 0x61, 0x03,
                            "Internal error: I/O port 0061 cannot be written on this machine!\n"}));

}  // namespace
}  // namespace dubrec
