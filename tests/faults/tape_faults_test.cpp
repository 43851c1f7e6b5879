// Tape files that hold more than their header declares: the simulator plays what the
// header declares (the bytes after it belong to no pulse) and reads no further, and the run
// ends as that tape does. Empty files and files cut inside a pulse are refused before the run
// (sim_process_test).
#include <gtest/gtest.h>

#include <chrono>

#include "faults/fault_rig.h"

namespace dubrec::test {
namespace {

std::string with_data_length(std::string tap, uint32_t length) {
  for (int i = 0; i < 4; ++i)
    tap[size_t(kTapLengthOffset + i)] = char((length >> (8 * i)) & 0xFF);
  return tap;
}

struct ShortClaim {
  const char* name;
  uint32_t claimed;
  int exit_code;
  const char* last_line;
};
void PrintTo(const ShortClaim& c, std::ostream* os) {
  *os << c.name;
}

class TapeFaults : public testing::TestWithParam<ShortClaim> {};

TEST_P(TapeFaults, HeaderClaimingLessPlaysOnlyTheDeclaredPart) {
  const ShortClaim& c = GetParam();
  TempDir tapes, dir;
  write_file(tapes.file("liar.tap"), with_data_length(demo_recording(), c.claimed));
  ProcessResult r =
      run_process(sim_command({"--tape", tapes.file("liar.tap")}, {"out"}), in_dir(dir));
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with(c.last_line)) << r.out;
  std::string out = read_file(dir.file("out.TAP"));
  if (c.exit_code != 0) {
    EXPECT_EQ(out, "");
    return;
  }
  TapFile recorded, source;
  ASSERT_TRUE(is_complete_tap(out, &recorded));
  ASSERT_TRUE(is_complete_tap(demo_recording(), &source));
  EXPECT_LT(recorded.pulses.size(), source.pulses.size() / 10);
}

INSTANTIATE_TEST_SUITE_P(Claims, TapeFaults,
                         testing::Values(ShortClaim{"none", 0, 4, "No pulses recorded\n"},
                                         ShortClaim{"a_hundred_bytes", 100, 0, "Press any key\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that hold less than their header declares, or cut their last pulse at the declared
// length: the simulator plays what is there, as the check reads it.
struct LongClaim {
  const char* name;
  uint32_t times;  // the data's own length times this
  int32_t plus;    // and this added
};
void PrintTo(const LongClaim& c, std::ostream* os) {
  *os << c.name;
}

class TapeLengthFaults : public testing::TestWithParam<LongClaim> {};

TEST_P(TapeLengthFaults, PlaysWhatIsThere) {
  const LongClaim& c = GetParam();
  TempDir tapes, dir;
  std::string demo = demo_recording();
  uint32_t size = uint32_t(demo.size() - kTapHeaderSize);
  uint32_t claimed = uint32_t(int64_t(size) * c.times + c.plus);
  write_file(tapes.file("liar.tap"), with_data_length(demo, claimed));
  ProcessResult r =
      run_process(sim_command({"--tape", tapes.file("liar.tap")}, {"out"}), in_dir(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with("ROM loader: 1 file, good\nPress any key\n")) << r.out;
}

// The demo recording ends in a long-pulse record: one byte short cuts it.
INSTANTIATE_TEST_SUITE_P(Claims, TapeLengthFaults,
                         testing::Values(LongClaim{"twice_the_data", 2, 0},
                                         LongClaim{"one_byte_short_of_the_last_pulse", 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Endless sources: reading stops after the header's data, or after a header that is none.
constexpr auto kPatience = std::chrono::seconds(30);

TEST(EndlessTape, NoSignatureIsRefusedAfterTheHeader) {
  TempDir dir;
  ChildProcess child(sim_command({"--tape", "/dev/zero"}, {"out"}), in_dir(dir));
  ProcessResult r = child.wait(kPatience);
  EXPECT_EQ(r.exit_code, 65) << r.err;
  EXPECT_EQ(r.err,
            "dubrec-sim: /dev/zero: not a TAP file (no C64-TAPE-RAW or C16-TAPE-RAW signature)\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(EndlessTape, DataBehindTheDeclaredLengthIsNeverRead) {
  TempDir tapes, dir;
  write_file(tapes.file("head.tap"), with_data_length(demo_recording().substr(0, 120), 100));
  ProcessOptions o = in_dir(dir);
  o.shell_prefix = "(cat " + tapes.file("head.tap") + "; cat /dev/zero) |";
  ChildProcess child(sim_command({"--tape", "/dev/stdin"}, {"out"}), o);
  ProcessResult r = child.wait(kPatience);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is_complete_tap(read_file(dir.file("out.TAP"))));
}

}  // namespace
}  // namespace dubrec::test
