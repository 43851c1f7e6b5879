// What dubrec says of its capture buffer, through dubrec-sim: at the set-up how many minutes
// the buffer holds in this mode, and when a long tape fills it, which -b would hold a side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_process.h"
#include "support/tap_fixture.h"

namespace dubrec::test {
namespace {

constexpr uint64_t kPilotWaveCycles = 0x30 * 8;

// Four minutes of pilot waves: longer than 1 MB holds in any mode.
std::string write_long_tape(const TempDir& dir) {
  std::string path = dir.file("long.tap");
  write_tap_fixture(path, std::vector<uint64_t>(600'000, kPilotWaveCycles), 1, 0, 0);
  return path;
}

struct RoomCase {
  const char* name;
  std::vector<std::string> options;  // dubrec's, before the file name
  std::string setup;                 // the line before "Recording from"
  std::string held;                  // the line after "Buffer full"; "" where it stays short
};

void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.name;
}

class BufferRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(BufferRoom, TheSetUpSaysHowLongItHoldsAndAFullBufferWhichSizeWould) {
  const RoomCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = c.options;
  args.push_back("out");
  ProcessResult r = run_sim(dir, {"--tape", write_long_tape(dir)}, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\n" + c.setup + "\nRecording from "), std::string::npos) << r.out;
  if (c.held.empty()) {
    EXPECT_EQ(r.out.find("Buffer full"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("buffer held"), std::string::npos) << r.out;
  } else {
    EXPECT_NE(r.out.find("\nBuffer full, recording stopped\n" + c.held + "\n"), std::string::npos)
        << r.out;
  }
  // What the buffer held is in the file, whole.
  EXPECT_GT(read_file(dir.file("out.TAP")).size(), 20u);
}

// 1 MB holds 524,286 entries: of the C64 ROM loader's data waves (58.9 units on average,
// 478 us) about 4 minutes at one entry a wave, 2 at two. The tape's pilot waves are 48
// units: 524,286 of them are 3:24.3, at 0.29 MB a minute, so 30 minutes take 8.8 MB and 45
// take 13.2. An X cable stores both edges, and sees the silence after PLAY as well.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, BufferRoom, testing::Values(
    RoomCase{"c64s_full_waves_filled", {"-b", "1"},
             "The 1 MB buffer holds about 4 minutes of tape at the C64 ROM loader's speed, fewer of a turbo tape.",
             "The 1 MB buffer held 3:24.3 of tape: at that rate -b 9 holds 30 minutes of it, -b 14 45 minutes."},
    RoomCase{"c64s_half_waves_filled", {"-h", "-b", "1"},
             "The 1 MB buffer holds about 2 minutes of tape at the C64 ROM loader's speed, fewer of a turbo tape.",
             "The 1 MB buffer held 1:42.2 of tape: at that rate -b 18 holds 30 minutes of it, -b 27 45 minutes."},
    RoomCase{"xe1541_full_waves_filled", {"-xe", "-b", "1"},
             "The 1 MB buffer holds about 2 minutes of tape at the C64 ROM loader's speed, fewer of a turbo tape.",
             "The 1 MB buffer held 1:43.1 of tape: at that rate -b 18 holds 30 minutes of it, -b 27 45 minutes."},
    RoomCase{"c64s_default", {},
             "The 4 MB buffer holds about 16 minutes of tape at the C64 ROM loader's speed, fewer of a turbo tape.", ""},
    RoomCase{"c64s_half_waves_default", {"-h"},
             "The 4 MB buffer holds about 8 minutes of tape at the C64 ROM loader's speed, fewer of a turbo tape.", ""},
    RoomCase{"x1541_default", {"-x"},
             "The 4 MB buffer holds about 8 minutes of tape at the C64 ROM loader's speed, fewer of a turbo tape.", ""},
    RoomCase{"vic20_default", {"-vicpal"},
             "The 4 MB buffer holds about 13 minutes of tape at the VIC-20 ROM loader's speed, fewer of a turbo tape.", ""},
    RoomCase{"c16_default", {"-c16pal"},
             "The 4 MB buffer holds about 27 minutes of tape at the C16 ROM loader's speed, fewer of a turbo tape.", ""}),
    [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });
// clang-format on

// Each pass of -p takes the whole buffer, and each one that fills it says so.
TEST(BufferRoom, EveryPassThatFillsTheBufferSaysWhichSizeWould) {
  TempDir dir;
  std::string tape = write_long_tape(dir);
  ProcessResult r = run_sim(dir, {"--tape", tape, "--tape", tape, "--pass-start-ms", "0"},
                            {"-p", "2", "-b", "1", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The second pass plays at a speed of its own: its time differs by a little.
  const std::string full = "Buffer full, recording stopped\nThe 1 MB buffer held 3:2";
  const std::string sizes =
      " of tape: at that rate -b 9 holds 30 minutes of it, -b 14 45 minutes.\n";
  size_t first = r.out.find(full);
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(first + full.size() + 3, sizes.size()), sizes) << r.out;
  size_t second = r.out.find(full, first + full.size());
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(second + full.size() + 3, sizes.size()), sizes) << r.out;
}

}  // namespace
}  // namespace dubrec::test
