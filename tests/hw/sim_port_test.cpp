// The datasette's lines on the simulated parallel port, for each cable.
#include <gtest/gtest.h>

#include "hw/sim/sim_pc.h"

namespace dubrec {
namespace {

// The wiring as the interfaces' documentation gives it, written out again here so that the
// simulator's table is checked against it rather than against itself.
struct Wire {
  int32_t cable;
  const char* name;
  uint16_t offset;  // register: 1 status, 2 control
  uint8_t setup;    // what the capture loop writes to control first (0: nothing)
  uint8_t read_mask;
  uint8_t sense_mask;
  bool sense_bit_running;  // value of the sense bit while the tape runs
  bool read_bit_high;      // value of the read bit while the read line is high
};

const Wire kWires[] = {
    {0, "c64s", 1, 0x00, 0x40, 0x20, false, true},
    {1, "x1541", 2, 0x04, 0x02, 0x01, true, false},
    {2, "xe1541", 1, 0x04, 0x20, 0x10, false, true},
    {3, "xa1541", 1, 0x0B, 0x20, 0x10, false, true},
};

class CableLines : public testing::TestWithParam<Wire> {};

TEST_P(CableLines, BitsFollowTheLinesWithTheCablesPolarity) {
  const Wire& w = GetParam();
  SimPc pc;
  pc.connect_datasette(0x278, w.cable);
  if (w.setup) pc.outp(0x278 + 2, w.setup);
  for (uint8_t read : {kLineLow, kLineHigh}) {
    for (uint8_t sense : {kSenseRunning, kSenseStopped}) {
      pc.set_lines(read, sense);
      uint8_t v = pc.inp(uint16_t(0x278 + w.offset));
      bool running = sense == kSenseRunning;
      SCOPED_TRACE(testing::Message() << w.name << " read=" << int(read) << " running=" << running
                                      << " value=0x" << std::hex << int(v));
      EXPECT_EQ((v & w.read_mask) != 0, read == kLineHigh ? w.read_bit_high : !w.read_bit_high);
      EXPECT_EQ((v & w.sense_mask) != 0, running ? w.sense_bit_running : !w.sense_bit_running);
      // The bits without a line keep their fixed values.
      uint8_t others = uint8_t(~(w.read_mask | w.sense_mask));
      uint8_t fixed = w.offset == 1 ? 0x7F : uint8_t(0xC0 | w.setup);
      EXPECT_EQ(v & others, fixed & others);
    }
  }
}

TEST_P(CableLines, TheOtherRegisterShowsNoLine) {
  const Wire& w = GetParam();
  SimPc pc;
  pc.connect_datasette(0x378, w.cable);
  if (w.setup) pc.outp(0x378 + 2, w.setup);
  uint16_t other = uint16_t(0x378 + (w.offset == 1 ? 2 : 1));
  pc.set_lines(kLineLow, kSenseRunning);
  uint8_t a = pc.inp(other);
  pc.set_lines(kLineHigh, kSenseStopped);
  EXPECT_EQ(pc.inp(other), a);
}

INSTANTIATE_TEST_SUITE_P(Cables, CableLines, testing::ValuesIn(kWires),
                         [](const auto& info) { return std::string(info.param.name); });

uint8_t x1541_control(SimPc& pc, uint8_t read, uint8_t sense) {
  pc.set_lines(read, sense);
  return pc.inp(0x378 + 2) & 0x03;
}

TEST(X1541, ControlShowsThePinsOnlyAfterSetup) {
  SimPc pc;
  pc.connect_datasette(0x378, 1);
  // Power-on latch drives the pins: both bits read 1 whatever the datasette does.
  EXPECT_EQ(x1541_control(pc, kLineLow, kSenseRunning), 0x03);
  EXPECT_EQ(x1541_control(pc, kLineHigh, kSenseStopped), 0x03);
  pc.outp(0x378 + 2, 0x04);
  EXPECT_EQ(x1541_control(pc, kLineLow, kSenseRunning), 0x03);
  EXPECT_EQ(x1541_control(pc, kLineHigh, kSenseRunning), 0x01);
  EXPECT_EQ(x1541_control(pc, kLineLow, kSenseStopped), 0x02);
  EXPECT_EQ(x1541_control(pc, kLineHigh, kSenseStopped), 0x00);
  // 0x0B drives bits 0, 1 and 3 again.
  pc.outp(0x378 + 2, 0x0B);
  EXPECT_EQ(x1541_control(pc, kLineHigh, kSenseStopped), 0x03);
}

TEST(SimPort, OpenPortMovesTheDatasetteAndWiresTheProgramsCable) {
  SimPc pc;
  pc.open_port(PortPlace{2, 0x278, ""}, 2);
  EXPECT_EQ(pc.datasette_base(), 0x278);
  EXPECT_STREQ(pc.wiring().name, "xe1541");
  pc.set_lines(kLineHigh, kSenseRunning);
  EXPECT_EQ(pc.inp(0x279) & 0x30, 0x20);
}

TEST(SimPort, PluggedCableWinsOverTheProgramsChoice) {
  SimPc pc;
  pc.plug_cable(1);
  pc.open_port(PortPlace{1, 0x3BC, ""}, 0);
  EXPECT_EQ(pc.datasette_base(), 0x3BC);
  EXPECT_STREQ(pc.wiring().name, "x1541");
}

TEST(SimPort, PortsOfAnotherBaseAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SimPc pc;
  pc.open_port(PortPlace{2, 0x278, ""}, 0);
  EXPECT_DEATH(pc.inp(0x379), "read of port 0x0379: nothing there");
  EXPECT_DEATH(pc.outp(0x378, 0), "port 0x0378");
}

}  // namespace
}  // namespace dubrec
