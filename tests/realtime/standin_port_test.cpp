// The stand-in's port registers: the cable's wiring of the datasette's lines, the control
// latch, the time every access takes.
#include "realtime/standin_port.h"

#include <gtest/gtest.h>

namespace dubrec::realtime {
namespace {

constexpr uint64_t kMs = 1000000;

// A clock that moves on by `step` every time it is read, so that busy waits end.
class SteppingClock : public MonotonicClock {
 public:
  uint64_t now_ns() override { return t += step; }
  void sleep_ns(uint64_t ns) override { t += ns; }
  uint64_t t = 1000 * kMs;
  uint64_t step = 10;
};

struct WiringCase {
  const char* cable;
  uint8_t stopped, running, low_running;  // status with the read line high/low
};

class StandinPortWiring : public testing::TestWithParam<WiringCase> {};

TEST_P(StandinPortWiring, StatusShowsTheLinesWhereTheCableWiresThem) {
  const WiringCase& c = GetParam();
  TapeSignal tape{{800}, 1000000, false};
  UserTiming timing;
  timing.reaction_ns = 50 * kMs;  // within kReadPauseNs, so one read after the first will do
  timing.lead_in_ns = 1000 * kMs;
  RealtimeDatasette datasette(tape, timing, {TapeMotion{}});
  SteppingClock clock;
  StandinPort port(datasette, *find_wiring(std::string_view(c.cable)), 1000, clock);

  EXPECT_EQ(port.read_status(), c.stopped);
  clock.t += 50 * kMs;
  EXPECT_EQ(port.read_status(), c.running) << "PLAY pressed";
  clock.t += 1000 * kMs;
  EXPECT_EQ(port.read_status(), c.low_running) << "the first pulse's low half";
  clock.t += 400 * 1000;
  EXPECT_EQ(port.read_status(), c.running) << "its high half";
  EXPECT_EQ(port.status_reads(), 4u);
  EXPECT_EQ(datasette.reads(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Cables, StandinPortWiring,
                         testing::Values(WiringCase{"c64s", 0x7F, 0x5F, 0x1F},
                                         WiringCase{"xe1541", 0x7F, 0x6F, 0x4F},
                                         WiringCase{"xa1541", 0x7F, 0x6F, 0x4F}),
                         [](const auto& info) { return std::string(info.param.cable); });

TEST(StandinPort, EveryAccessTakesItsTimeAndControlGoesToTheLatch) {
  TapeSignal tape{{800}, 1000000, false};
  RealtimeDatasette datasette(tape, UserTiming{}, {TapeMotion{}});
  SteppingClock clock;
  StandinPort port(datasette, *find_wiring(std::string_view("xa1541")), 1000, clock);
  auto took = [&](auto access) {
    uint64_t before = clock.t;
    access();
    return clock.t - before;
  };
  EXPECT_GE(took([&] { port.read_status(); }), 1000u);
  EXPECT_GE(took([&] { port.write_control(0x0B); }), 1000u);
  EXPECT_EQ(port.control_latch(), 0x0B);
  // ppdev gives back bits 0 to 3 of the kernel's copy of the latch, not the pins.
  EXPECT_EQ(port.read_control(), 0x0B);
  port.write_control(0x04);
  EXPECT_EQ(port.read_control(), 0x04);
  EXPECT_EQ(port.control_writes(), 2u);
  EXPECT_EQ(port.control_reads(), 2u);
  EXPECT_EQ(port.status_reads(), 1u);
  EXPECT_LT(took([&] { port.read_control(); }), 1100u) << "and no more than its time";
}

// A claim of a port with an IRQ switches the ACK interrupt on; ppdev writes only bits 0 to 3,
// so the cable set-up leaves it on.
TEST(StandinPort, TheClaimSwitchesTheAckInterruptOnForGood) {
  TapeSignal tape{{800}, 1000000, false};
  RealtimeDatasette datasette(tape, UserTiming{}, {TapeMotion{}});
  SteppingClock clock;
  StandinPort port(datasette, *find_wiring(std::string_view("c64s")), 0, clock);
  port.claim(true);
  port.write_control(0x04);
  EXPECT_EQ(port.control_latch(), 0x14);
  EXPECT_EQ(port.read_control(), 0x04);
  StandinPort quiet(datasette, *find_wiring(std::string_view("c64s")), 0, clock);
  quiet.claim(false);
  quiet.write_control(0xF4);
  EXPECT_EQ(quiet.control_latch(), 0x04) << "ppdev writes bits 0 to 3 only";
}

}  // namespace
}  // namespace dubrec::realtime
