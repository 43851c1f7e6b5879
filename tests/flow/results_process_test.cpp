// How a recording ends: no pulses, a full buffer, a failing write, Ctrl-C in the capture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/full_device.h"
#include "support/sim_process.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

std::string tap_v1(const std::string& data) {
  std::string h = "C64-TAPE-RAW";
  h += char(1);
  h += std::string(3, '\0');
  uint32_t n = uint32_t(data.size());
  for (int i = 0; i < 4; ++i)
    h += char((n >> (8 * i)) & 0xFF);
  return h + data;
}

struct NoPulseCase {
  const char* cable;
  std::vector<std::string> scenario;
};

class NoPulses : public testing::TestWithParam<NoPulseCase> {};

// The C64S loop waits for the first fall, so two seconds of silence give no interval; the
// X cables mark every quiet turn of the timer, so their tape stops before timing starts.
TEST_P(NoPulses, TapeStoppedBeforeAnyEdge) {
  TempDir dir;
  write_file(dir.file("silence.tap"), tap_v1(""));
  std::vector<std::string> sim_args{"--tape", dir.file("silence.tap")};
  sim_args.insert(sim_args.end(), GetParam().scenario.begin(), GetParam().scenario.end());
  const char* cable = GetParam().cable;
  {
    ProcessResult r = run_sim(dir, sim_args, {cable, "out"});
    EXPECT_EQ(r.exit_code, 4) << cable << ": " << r.err;
    EXPECT_TRUE(r.out.ends_with("Tape now running, recording...\nNo pulses recorded\n")) << r.out;
    EXPECT_EQ(read_file(dir.file("out.TAP")), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cables, NoPulses,
    testing::Values(NoPulseCase{"-c64pal", {}},
                    NoPulseCase{"-x", {"--lead-in-ms", "100", "--tail-ms", "0"}},
                    NoPulseCase{"-xe", {"--lead-in-ms", "100", "--tail-ms", "0"}},
                    NoPulseCase{"-xa", {"--lead-in-ms", "100", "--tail-ms", "0"}},
                    // STOP pressed as soon as PLAY was: still seen as a tape that ran.
                    NoPulseCase{"-x",
                                {"--lead-in-ms", "0", "--tail-ms", "0", "--reaction-ms", "0"}}));

TEST(RunResults, FullBufferEndsTheCaptureAndKeepsWhatItHolds) {
  TempDir dir;
  // 600000 pulses do not fit into the 524288 entries of 1 MB.
  write_file(dir.file("long.tap"), tap_v1(std::string(600000, '\x30')));
  ProcessResult r = run_sim(dir, {"--tape", dir.file("long.tap")}, {"-b", "1", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 524285 pulses of 48 units at 123156 units a second: 3:24.3 in 1 MB.
  EXPECT_NE(r.out.find("Buffer full, recording stopped\nThe 1 MB buffer held 3:24.3 of tape: "
                       "at that rate -b 9 holds 30 minutes of it, -b 14 45 minutes.\n"),
            std::string::npos)
      << r.out;
  // Every entry but the last two places of the buffer; minus the reference and the final.
  EXPECT_NE(r.out.find("Pulses recorded = 7fffd\n"), std::string::npos) << r.out;
  TapReadResult tap = read_tap_file(dir.file("out.TAP"));
  ASSERT_TRUE(tap.tap) << tap.error;
  EXPECT_EQ(tap.tap->pulses.size(), 0x7FFFDu);
}

struct CutCase {
  const char* name;
  const char* cable;
  bool ctrl_c;  // else the buffer fills
};
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class CutWaves : public testing::TestWithParam<CutCase> {};

// A capture of every change that ends anywhere in a wave still gives whole waves: a half
// left at the end joins the last one, and none stands alone.
TEST_P(CutWaves, LeaveAWholeFileOfWholeWaves) {
  const CutCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("long.tap"), tap_v1(std::string(600000, '\x30')));
  std::vector<std::string> sim_args{"--tape", dir.file("long.tap")};
  std::string prefix;
  if (c.ctrl_c) {
    sim_args.insert(sim_args.end(), {"--speed", "1"});
    prefix = "(sleep 3; kill -INT $$) &";
  }
  ProcessResult r = run_sim(dir, sim_args, {c.cable, "-b", "1", "out"}, "", prefix);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Buffer full") != std::string::npos, !c.ctrl_c) << r.out;
  TapReadResult tap = read_tap_file(dir.file("out.TAP"));
  ASSERT_TRUE(tap.tap) << tap.error;
  const std::vector<uint64_t>& p = tap.tap->pulses;
  ASSERT_GT(p.size(), 1000u);
  char count[40];
  std::snprintf(count, sizeof count, "Pulses recorded = %zx\n", p.size());
  EXPECT_NE(r.out.find(count), std::string::npos) << r.out;
  EXPECT_GT(p.front(), 255u * 8) << "the lead-in silence";
  for (size_t i = 1; i + 1 < p.size(); ++i)
    ASSERT_LE(std::abs(int64_t(p[i] / 8) - 0x30), 1) << "pulse " << i;
  // A whole wave, or a whole wave and a low half; never half a wave.
  int64_t last = int64_t(p.back() / 8);
  EXPECT_TRUE(std::abs(last - 0x30) <= 1 || std::abs(last - 0x48) <= 1) << last;
}

INSTANTIATE_TEST_SUITE_P(Ends, CutWaves,
                         testing::Values(CutCase{"x1541_full_buffer", "-x", false},
                                         CutCase{"xa1541_full_buffer", "-xa", false},
                                         CutCase{"xe1541_ctrl_c", "-xe", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunResults, FailingWriteIsReportedNotHidden) {
  TempDir dir;
  ASSERT_TRUE(place_full_device(dir.file("full.TAP")));
  ProcessResult r = run_sim(dir, {}, {"full"}, "y\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.err.ends_with("Couldn't write output file full.TAP!\n")) << r.err;
  EXPECT_EQ(r.out.find("Press any key"), std::string::npos);
}

TEST(RunResults, CtrlCDuringTheCaptureWritesWhatWasRecorded) {
  TempDir dir;
  // At the wall clock's pace the capture of the demo tape takes about 20 s; the signal
  // comes 3 s after the start, inside the capture.
  ProcessResult r = run_sim(dir, {"--speed", "1"}, {"out"}, "", "(sleep 3; kill -INT $$) &");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Pulses recorded = "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;
  TapReadResult tap = read_tap_file(dir.file("out.TAP"));
  ASSERT_TRUE(tap.tap) << tap.error;
  EXPECT_GT(tap.tap->pulses.size(), 1000u);
  // Cut off in the pilot: far less than the whole tape.
  EXPECT_LT(tap.tap->pulses.size(), 10000u);
}

}  // namespace
}  // namespace dubrec::test
