// A tape file whose header claims fewer data bytes than it holds: the simulator plays what
// the header declares (the bytes after it belong to no pulse), and the run ends as that
// tape does. Empty, cut and overlong files are refused before the run (sim_process_test).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dubrec::test
