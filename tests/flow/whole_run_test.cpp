// Whole recordings through dubrec-sim: the demo tape played into every cable and TAP
// version, the TAP file read back and compared with the tape pulse by pulse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "check/tape_check.h"
#include "sim/demo_tape.h"
#include "sim/rom_tape_encoder.h"
#include "support/sim_process.h"
#include "support/tap_fixture.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

// A second tape of our own: a program at a fixed address, and the motor pause that the ROM
// leaves between a file's header and its data (a long pulse, low and high for 0.16 s each).
constexpr uint64_t kMotorPauseCycles = 325136;
std::vector<uint8_t> pattern_program() {
  std::vector<uint8_t> p;
  for (int i = 0; i < 512; ++i)
    p.push_back(uint8_t(i * 7 + (i >> 8)));
  return p;
}
TapeSignal paused_tape() {
  constexpr uint16_t kStart = 0xC000;
  std::vector<uint8_t> prog = pattern_program();
  RomTapeEncoder tape;
  tape.block(kRomHeaderPilot,
             rom_header_block(3, kStart, uint16_t(kStart + prog.size()), "PATTERN"));
  tape.pause(kMotorPauseCycles);
  tape.block(kRomDataPilot, prog);
  return {tape.pulses(), kTapClockHz[0][0], false};
}

enum class Tape { demo, paused };

struct RunCase {
  const char* cable_option;  // "" for the C64S interface
  const char* version_option;
  int version;
  bool half_waves;  // the file holds half waves (version 2)
  Tape tape = Tape::demo;
};

std::string case_name(const testing::TestParamInfo<RunCase>& info) {
  std::string c = *info.param.cable_option ? info.param.cable_option + 1 : "c64s";
  std::string t = info.param.tape == Tape::demo ? "" : "_paused";
  return c + "_v" + std::to_string(info.param.version) + t;
}

// The tape's pulses as the recording should show them, in TAP units (8 cycles): whole
// waves, or their low and high halves. The last one ends with the fall the datasette plays
// at its end; the silence after it is a long pulse of its own.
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
  return pieces;
}

// Within one TAP unit. A long pulse of version 0 only to its 2500 units per zero byte; a long
// pulse the C64S interface saw is the sum of its timer turns, each rounded (about 6764 units
// a turn at C64 PAL), so it may be off by one more unit per turn.
bool piece_matches(double recorded, double expected, int version) {
  if (expected <= 255) return std::abs(recorded - expected) <= 1.0;
  if (version == 0) return std::abs(recorded - std::ceil(expected / 2500) * 2500) <= 2500;
  return std::abs(recorded - expected) <= 1.0 + expected / 6764;
}

std::string format_count(size_t pulses) {
  char text[40];
  std::snprintf(text, sizeof text, "Pulses recorded = %zx\n", pulses);
  return text;
}

class WholeRun : public testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, RecordsTheTapePulseByPulse) {
  const RunCase& c = GetParam();
  TempDir dir;
  TapeSignal tape = c.tape == Tape::demo ? demo_tape() : paused_tape();
  std::vector<std::string> sim_args;
  if (c.tape != Tape::demo) {
    write_tap_fixture(dir.file("source.tap"), tape.pulses, 1, 0, 0);
    sim_args = {"--tape", dir.file("source.tap")};
  }
  std::vector<std::string> args;
  for (const char* o : {c.cable_option, c.version_option})
    if (*o) args.push_back(o);
  args.push_back("demo");
  std::vector<std::string> argv = sim_command(sim_args, args);
  ProcessResult r = run_process(argv, in_dir(dir));
  SCOPED_TRACE("repro: cd " + dir.path() + " && " + shell_line(argv));

  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Tape now running, recording...\n"), std::string::npos);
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
  // Where halves are joined, the count shown is of the waves the file holds.
  if (*c.cable_option && c.version == 1) {
    EXPECT_NE(r.out.find(format_count(recorded.size())), std::string::npos) << r.out;
  }
  // The silence before the first edge (the X cables see it) and after the last.
  auto is_long = [](uint64_t cycles) { return cycles > 255 * 8; };
  auto first = std::find_if_not(recorded.begin(), recorded.end(), is_long);
  ASSERT_FALSE(recorded.empty());
  EXPECT_TRUE(is_long(recorded.back()));
  std::vector<uint64_t> body(first, recorded.end() - 1);

  std::vector<double> expected = expected_pieces(tape, c.half_waves);
  // An X cable sees the line high before the tape's first fall too: that silence is long
  // pulses of its own, and the tape's first wave is whole after it, as on the C64S interface.
  ASSERT_EQ(body.size(), expected.size());
  double worst = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    double units = double(body[i]) / 8.0;
    if (expected[i] <= 255) worst = std::max(worst, std::abs(units - expected[i]));
    ASSERT_TRUE(piece_matches(units, expected[i], c.version))
        << "piece " << i << ": recorded " << units << ", tape " << expected[i];
  }
  RecordProperty("worst_deviation_units", std::to_string(worst));

  // And what a C64 would load from it, reading the file as it is: the program, its half
  // waves paired from the first.
  TapeReport rom = check_tape({recorded, kTapClockHz[0][0], 0, c.half_waves});
  EXPECT_EQ(rom.verdict(), TapeVerdict::loads);
  EXPECT_EQ(rom.pairing, 0);
  ASSERT_EQ(rom.files.size(), 1u);
  ASSERT_TRUE(rom.files[0].good);
  EXPECT_EQ(rom.blocks[rom.files[0].data[0]].payload,
            c.tape == Tape::demo ? demo_program() : pattern_program());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CablesAndVersions, WholeRun, testing::Values(
    RunCase{"", "-v", 0, false},    RunCase{"", "", 1, false},    RunCase{"", "-h", 2, true},
    RunCase{"-x", "-v", 0, false},  RunCase{"-x", "", 1, false},  RunCase{"-x", "-h", 2, true},
    RunCase{"-xe", "-v", 0, false}, RunCase{"-xe", "", 1, false}, RunCase{"-xe", "-h", 2, true},
    RunCase{"-xa", "-v", 0, false}, RunCase{"-xa", "", 1, false}, RunCase{"-xa", "-h", 2, true},
    RunCase{"", "-v", 0, false, Tape::paused},    RunCase{"", "", 1, false, Tape::paused},
    RunCase{"-x", "-v", 0, false, Tape::paused},  RunCase{"-x", "", 1, false, Tape::paused},
    RunCase{"-xe", "-v", 0, false, Tape::paused}, RunCase{"-xe", "", 1, false, Tape::paused},
    RunCase{"-xa", "-v", 0, false, Tape::paused}, RunCase{"-xa", "", 1, false, Tape::paused},
    RunCase{"-xa", "-h", 2, true, Tape::paused}),
    case_name);
// clang-format on

// The half-wave files of one tape through the C64S interface and through an X cable: after
// the silence before the tape (long pulses, that the X cables see and the C64S interface
// does not), the same half waves pulse for pulse, the tape's first pilot wave included.
class HalfWavesOfOneTape : public testing::TestWithParam<const char*> {};

std::vector<uint64_t> half_waves_after_the_silence(const TempDir& dir, const char* cable,
                                                   const std::string& name) {
  std::vector<std::string> args;
  if (*cable) args.push_back(cable);
  args.insert(args.end(), {"-h", name});
  ProcessResult r = run_sim(dir, {}, args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  TapReadResult read = read_tap_file(dir.file(name + ".TAP"));
  if (!read.tap) {
    ADD_FAILURE() << read.error;
    return {};
  }
  std::vector<uint64_t> pulses = read.tap->pulses;
  // Long pulses at the start come in pairs, so that the file's halves stay paired.
  size_t silent = 0;
  while (silent < pulses.size() && pulses[silent] > 255 * 8)
    ++silent;
  EXPECT_EQ(silent % 2, 0u) << cable << ": " << silent << " long pulses before the tape";
  return std::vector<uint64_t>(pulses.begin() + std::ptrdiff_t(silent), pulses.end());
}

TEST_P(HalfWavesOfOneTape, MatchTheC64sInterfacePulseForPulse) {
  TempDir dir;
  std::vector<uint64_t> c64s = half_waves_after_the_silence(dir, "", "c64s");
  std::vector<uint64_t> x = half_waves_after_the_silence(dir, GetParam(), "x");
  ASSERT_EQ(x.size(), c64s.size());
  ASSERT_GT(x.size(), 2u);
  // The first pilot wave: a short low half and a short high half, as the C64S file has it.
  EXPECT_LE(x[0], 255u * 8);
  EXPECT_LE(x[1], 255u * 8);
  for (size_t i = 0; i + 1 < x.size(); ++i) {
    double c = double(c64s[i]) / 8, v = double(x[i]) / 8;
    ASSERT_LE(std::abs(c - v), c <= 255 ? 1.0 : 1.0 + c / 6764)
        << "pulse " << i << ": C64S " << c << ", " << GetParam() << " " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(XCables, HalfWavesOfOneTape, testing::Values("-x", "-xe", "-xa"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param + 1);
                         });

}  // namespace
}  // namespace dubrec::test
