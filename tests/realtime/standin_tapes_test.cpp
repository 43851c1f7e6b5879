// The tapes of the real-time runs: as long as they are said to be, and whole ROM files.
#include "realtime/standin_tapes.h"

#include <gtest/gtest.h>

#include "realtime/rom_blocks.h"
#include "sim/demo_tape.h"
#include "support/process.h"
#include "tap/tap_reader.h"

namespace dubrec::realtime {
namespace {

// Playing time: the sum of the pulses in cycles, divided by the tape's own clock.
double seconds(const TapeSignal& tape) {
  uint64_t cycles = 0;
  for (uint64_t p : tape.pulses)
    cycles += p;
  return double(cycles) / tape.clock_hz;
}

struct TapeCase {
  const char* name;
  TapeSignal (*make)();
  double min_s, max_s;
  // Counts each block and its repeat: the long tape has 2 files x (header + data) x 2 = 8.
  size_t blocks;
};

class StandinTapes : public testing::TestWithParam<TapeCase> {};

TEST_P(StandinTapes, HoldGoodRomBlocksForAsLongAsSaid) {
  const TapeCase& c = GetParam();
  TapeSignal tape = c.make();
  EXPECT_GE(seconds(tape), c.min_s);
  EXPECT_LE(seconds(tape), c.max_s);
  RomBlocks rom = find_rom_blocks(tape.pulses);
  EXPECT_EQ(rom.read_errors, 0u);
  // The count is checked as well as the checksums, since the loop below would pass on an empty
  // list.
  ASSERT_EQ(rom.blocks.size(), c.blocks);
  for (const RomBlock& b : rom.blocks)
    EXPECT_TRUE(b.checksum_ok);

  // And as a file, pulse for pulse.
  test::TempDir dir;
  ASSERT_EQ(write_tap_v1(dir.file("t.tap"), tape), "");
  TapReadResult r = read_tap_file(dir.file("t.tap"));
  // Must stop the test here, because the next lines read through r.tap.
  ASSERT_TRUE(r.tap) << r.error;
  EXPECT_EQ(r.tap->header.version, 1);
  // Holds only if each pulse survives the rounding to units of 8 cycles in write_tap_v1, so the
  // tapes' pulses must suit that grid.
  EXPECT_EQ(r.tap->pulses, tape.pulses);
}

INSTANTIATE_TEST_SUITE_P(Tapes, StandinTapes,
                         testing::Values(TapeCase{"short", short_rom_tape, 2.5, 3.5, 2},
                                         TapeCase{"demo", demo_tape, 17, 20, 4},
                                         TapeCase{"long", long_rom_tape, 120, 180, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Relies on /nonexistent not being there. The end of the message is the system's own text for the
// error, so it depends on the platform.
TEST(StandinTapes, AFileThatCannotBeCreatedIsSaidSo) {
  EXPECT_EQ(write_tap_v1("/nonexistent/t.tap", short_rom_tape()),
            "/nonexistent/t.tap: cannot create: No such file or directory");
}

}  // namespace
}  // namespace dubrec::realtime
