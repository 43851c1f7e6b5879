// Tape files whose header's data length is not theirs: the simulator plays what is there,
// all of a plain file, and of a pipe what the header declares, and the run ends as that
// tape does. Empty files and files cut inside a pulse are refused before the run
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

// Files whose header claims less than they hold: a plain file is played whole, as the
// check reads it; through a pipe, whose end is not known, only the declared part is.
struct ShortClaim {
  const char* name;
  int64_t claimed;  // >= 0: this data length; < 0: the data's own length less this much
  bool piped;
  int exit_code;
  const char* last_line;
  bool whole_tape;           // the recording holds all of the tape, not a tenth of it
  const char* verdict = "";  // in the report after the recording
};
void PrintTo(const ShortClaim& c, std::ostream* os) {
  *os << c.name;
}

class TapeFaults : public testing::TestWithParam<ShortClaim> {};

TEST_P(TapeFaults, HeaderClaimingLessPlaysWhatIsRead) {
  const ShortClaim& c = GetParam();
  TempDir tapes, dir;
  std::string demo = demo_recording();
  int64_t size = int64_t(demo.size()) - kTapHeaderSize;
  write_file(tapes.file("liar.tap"),
             with_data_length(demo, uint32_t(c.claimed >= 0 ? c.claimed : size + c.claimed)));
  ProcessOptions o = in_dir(dir);
  if (c.piped) o.shell_prefix = "cat " + tapes.file("liar.tap") + " |";
  std::string tape = c.piped ? "/dev/stdin" : tapes.file("liar.tap");
  ProcessResult r = run_process(sim_command({"--tape", tape}, {"out"}), o);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with(c.last_line)) << r.out;
  EXPECT_NE(r.out.find(c.verdict), std::string::npos) << r.out;
  std::string out = read_file(dir.file("out.TAP"));
  if (c.exit_code != 0) {
    EXPECT_EQ(out, "");
    return;
  }
  TapFile recorded, source;
  ASSERT_TRUE(is_complete_tap(out, &recorded));
  ASSERT_TRUE(is_complete_tap(demo, &source));
  if (c.whole_tape)
    EXPECT_GT(recorded.pulses.size(), source.pulses.size() * 9 / 10);
  else
    EXPECT_LT(recorded.pulses.size(), source.pulses.size() / 10);
}

constexpr const char* kWholeDemo = "ROM loader: 1 file, good\nPress any key\n";
// The last 300 bytes hold the end of the data block's repeat.
constexpr const char* kBothCopies = "header good/good, data good/good -> loads\n";
constexpr const char* kRepeatCut = "header good/good, data good/bad -> loads\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Claims, TapeFaults, testing::Values(
    ShortClaim{"none", 0, false, 0, kWholeDemo, true, kBothCopies},
    ShortClaim{"three_hundred_bytes_short", -300, false, 0, kWholeDemo, true, kBothCopies},
    ShortClaim{"three_hundred_bytes_short_through_a_pipe", -300, true, 0, kWholeDemo, true,
               kRepeatCut},
    ShortClaim{"none_through_a_pipe", 0, true, 4, "No pulses recorded\n", false},
    ShortClaim{"a_hundred_bytes_through_a_pipe", 100, true, 0, "Press any key\n", false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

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
