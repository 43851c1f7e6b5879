// Whole recordings through dubrec-sim: the demo tape played into every cable and TAP
// version, the TAP file read back and compared with the tape pulse by pulse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "check/tape_check.h"
#include "sim/demo_tape.h"
#include "support/sim_process.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

struct RunCase {
  const char* cable_option;  // "" for the C64S interface
  const char* version_option;
  int version;
  bool half_waves;  // the loop stores every change of the read line
};

std::string case_name(const testing::TestParamInfo<RunCase>& info) {
  std::string c = *info.param.cable_option ? info.param.cable_option + 1 : "c64s";
  return c + "_v" + std::to_string(info.param.version);
}

// The tape's pulses as the recording should show them, in TAP units (8 cycles): whole
// waves, or their low and high halves. The last piece runs into the silence at the end of
// the tape, so the recording closes with a long pulse in its place.
std::vector<double> expected_pieces(const TapeSignal& tape, bool half_waves) {
  std::vector<double> pieces;
  for (uint64_t cycles : tape.pulses) {
    double units = double(cycles) / 8.0;
    if (half_waves) {
      pieces.push_back(units / 2);
      pieces.push_back(units / 2);
    } else {
      pieces.push_back(units);
    }
  }
  pieces.pop_back();
  return pieces;
}

class WholeRun : public testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, RecordsTheDemoTapePulseByPulse) {
  const RunCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args;
  for (const char* o : {c.cable_option, c.version_option})
    if (*o) args.push_back(o);
  args.push_back("demo");
  std::vector<std::string> argv = sim_command({}, args);
  ProcessResult r = run_process(argv, in_dir(dir));
  SCOPED_TRACE("repro: cd " + dir.path() + " && " + shell_line(argv));

  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Tape now running, recording...\n"), std::string::npos);
  EXPECT_NE(r.out.find("Pulses recorded = "), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;

  std::string bytes = read_file(dir.file("demo.TAP"));
  ASSERT_GE(bytes.size(), 21u);
  EXPECT_EQ(bytes.substr(0, 12), "C64-TAPE-RAW");
  EXPECT_EQ(bytes[12], char(c.version));
  EXPECT_EQ(bytes.substr(13, 3), std::string(3, '\0'));
  uint32_t data_length = uint8_t(bytes[16]) | uint8_t(bytes[17]) << 8 | uint8_t(bytes[18]) << 16 |
                         uint32_t(uint8_t(bytes[19])) << 24;
  EXPECT_EQ(data_length, bytes.size() - 20);

  TapReadResult read = read_tap_file(dir.file("demo.TAP"));
  ASSERT_TRUE(read.tap) << read.error;
  std::vector<uint64_t> recorded = read.tap->pulses;  // cycles, 8 per TAP unit
  // The silence before the first edge (the X cables see it) and after the last.
  auto is_long = [](uint64_t cycles) { return cycles > 255 * 8; };
  auto first = std::find_if_not(recorded.begin(), recorded.end(), is_long);
  ASSERT_FALSE(recorded.empty());
  EXPECT_TRUE(is_long(recorded.back()));
  std::vector<uint64_t> body(first, recorded.end() - 1);

  std::vector<double> expected = expected_pieces(demo_tape(), c.half_waves);
  ASSERT_EQ(body.size(), expected.size());
  double worst = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    double diff = std::abs(double(body[i]) / 8.0 - expected[i]);
    worst = std::max(worst, diff);
    ASSERT_LE(diff, 1.0) << "piece " << i << ": recorded " << body[i] / 8 << ", tape "
                         << expected[i];
  }
  RecordProperty("worst_deviation_units", std::to_string(worst));

  // And what a C64 would load from it: the demo program.
  TapeReport rom = check_tape({body, kTapClockHz[0][0], 0, c.half_waves});
  ASSERT_EQ(rom.files.size(), 1u);
  ASSERT_TRUE(rom.files[0].good);
  EXPECT_EQ(rom.blocks[rom.files[0].data[0]].payload, demo_program());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CablesAndVersions, WholeRun, testing::Values(
    RunCase{"", "-v", 0, false},    RunCase{"", "", 1, false},    RunCase{"", "-h", 2, true},
    RunCase{"-x", "-v", 0, true},   RunCase{"-x", "", 1, true},   RunCase{"-x", "-h", 2, true},
    RunCase{"-xe", "-v", 0, true},  RunCase{"-xe", "", 1, true},  RunCase{"-xe", "-h", 2, true},
    RunCase{"-xa", "-v", 0, true},  RunCase{"-xa", "", 1, true},  RunCase{"-xa", "-h", 2, true}),
    case_name);
// clang-format on

}  // namespace
}  // namespace dubrec::test
