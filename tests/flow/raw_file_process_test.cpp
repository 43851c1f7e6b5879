// -r as a process on the simulated PC: the raw file beside the TAP file for every cable and
// version, converted back by dubrec-check --tap, read by dubrec-check and dubrec-sim --tape,
// and the ways it can fail: a full disk, a folder in its place, an overwrite declined, a bad
// DMP given to the conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/full_device.h"
#include "support/sim_process.h"
#include "tap/dmp_reader.h"
#include "tap/tap_reader.h"
#include "tap/tape_file.h"

namespace dubrec::test {
namespace {

ProcessResult check(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{DUBREC_CHECK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, in_dir(dir));
}

// dubrec-check --tap OUT options... IN
ProcessResult convert(const TempDir& dir, const std::string& out,
                      const std::vector<std::string>& options, const std::string& in) {
  std::vector<std::string> args{"--tap", out};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(in);
  return check(dir, args);
}

std::vector<uint64_t> pulses_of(const std::string& path) {
  TapReadResult r = read_tap_file(path);
  EXPECT_TRUE(r.tap) << r.error;
  return r.tap ? r.tap->pulses : std::vector<uint64_t>{};
}

// Every pulse within one TAP unit (8 cycles) of the other file's.
void expect_within_one_unit(const std::string& a, const std::string& b) {
  std::vector<uint64_t> x = pulses_of(a), y = pulses_of(b);
  ASSERT_EQ(x.size(), y.size());
  ASSERT_FALSE(x.empty());
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_LE(std::abs(double(x[i]) - double(y[i])), 8.0) << "pulse " << i;
}

struct Recording {
  const char* name;
  std::vector<std::string> options;  // of the recording, and of the conversion
  bool half_waves;                   // what the raw file holds
  // The C64S interface rounds a silence turn by turn from where in its turn it began, which
  // the raw file does not hold: its silences may come back one unit apart.
  bool byte_for_byte;
};

class RawFileOfRecording : public testing::TestWithParam<Recording> {};

TEST_P(RawFileOfRecording, ConvertsBackIntoTheRecordedTap) {
  const Recording& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-r", "out"});
  ProcessResult r = run_sim(dir, {}, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  DmpReadResult dmp = read_dmp_file(dir.file("out.DMP"));
  ASSERT_TRUE(dmp.dmp) << dmp.error;
  EXPECT_EQ(dmp.dmp->half_waves, c.half_waves);
  EXPECT_EQ(dmp.dmp->rate, 2000000u);

  ProcessResult back = convert(dir, "back.TAP", c.options, "out.DMP");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(back.out.rfind("back.TAP: TAP version ", 0), 0u) << back.out;
  if (c.byte_for_byte) {
    EXPECT_EQ(read_file(dir.file("back.TAP")), read_file(dir.file("out.TAP")));
  } else {
    expect_within_one_unit(dir.file("back.TAP"), dir.file("out.TAP"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cables, RawFileOfRecording,
    testing::Values(Recording{"c64s_v1", {}, false, true},
                    Recording{"c64s_v0", {"-v"}, false, true},
                    Recording{"c64s_v2", {"-h"}, true, false},
                    Recording{"x1541_v1", {"-x"}, false, true},
                    Recording{"x1541_v0", {"-x", "-v"}, false, true},
                    Recording{"x1541_v2", {"-x", "-h"}, true, true},
                    Recording{"xe1541_v1_vicntsc", {"-xe", "-vicntsc"}, false, true},
                    Recording{"xa1541_v2_c16pal", {"-xa", "-c16pal", "-h"}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The preset chosen wrongly: the raw file of a C64 PAL recording, converted for the C16
// NTSC, against a recording made so.
TEST(RawFile, ConvertedWithAnotherPresetEqualsARecordingWithIt) {
  TempDir dir;
  ASSERT_EQ(run_sim(dir, {}, {"-c64pal", "-r", "pal"}).exit_code, 0);
  ASSERT_EQ(run_sim(dir, {}, {"-c16ntsc", "ntsc"}).exit_code, 0);
  ProcessResult back = convert(dir, "back.TAP", {"-c16ntsc"}, "pal.DMP");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.out.rfind("back.TAP: TAP version 1, C16 NTSC, ", 0), 0u) << back.out;
  expect_within_one_unit(dir.file("back.TAP"), dir.file("ntsc.TAP"));
}

// dubrec-check and dubrec-sim --tape take the raw file for a tape.
TEST(RawFile, IsReadAsATapeByTheCheckAndTheSimulator) {
  TempDir dir;
  ASSERT_EQ(run_sim(dir, {}, {"-r", "out"}).exit_code, 0);
  ProcessResult tap = check(dir, {"out.TAP"});
  ProcessResult dmp = check(dir, {"out.DMP"});
  EXPECT_EQ(dmp.exit_code, 0) << dmp.err;
  // The same blocks; only the first line, which names the file, and the classes, measured
  // finer than whole units in the raw file, differ.
  auto blocks = [](const std::string& report) {
    std::string rest = report.substr(report.find('\n'));
    size_t classes = rest.find("\n  Classes: ");
    return rest.erase(classes, rest.find('\n', classes + 1) - classes);
  };
  EXPECT_EQ(blocks(dmp.out), blocks(tap.out));
  EXPECT_EQ(dmp.out.rfind("out.DMP: DMP file of full waves, C64 PAL, ", 0), 0u) << dmp.out;
  EXPECT_NE(dmp.out.find("\n  Classes: short $30 (47."), std::string::npos) << dmp.out;

  // Through a pipe, which gives its bytes only once.
  ProcessResult copy =
      run_sim(dir, {"--tape", "/dev/stdin"}, {"copy"}, "", "cat " + dir.file("out.DMP") + " |");
  ASSERT_EQ(copy.exit_code, 0) << copy.err;
  EXPECT_EQ(check(dir, {"copy.TAP"}).exit_code, 0);
}

TEST(RawFile, AfterPassesHoldsTheMergeAndTheListNumbersItsPulses) {
  TempDir dir;
  // Blind spots so thick (50 a second) that now and then both passes were late at one edge.
  ProcessResult r = run_sim(dir, {"--stalls", "50:400", "--seed", "1"},
                            {"-p", "2", "-r", "-u", "list.txt", "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ProcessResult back = convert(dir, "back.TAP", {}, "demo.DMP");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  expect_within_one_unit(dir.file("back.TAP"), dir.file("demo.TAP"));
  std::string list = read_file(dir.file("list.txt"));
  EXPECT_NE(list.find("# the pulse numbers count the pulses of the DMP file (-r) too"),
            std::string::npos)
      << list;
  // With blind spots at edges in both passes, the merge placed some of them.
  EXPECT_NE(list.find("\n# placed "), std::string::npos) << list;
}

TEST(RawFile, ADryRunWritesNone) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {"-r", "-d", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(RawFile, AFailedWriteLeavesNoneAndEndsWithItsOwnCode) {
  TempDir dir;
  ASSERT_EQ(run_sim(dir, {}, {"plain"}).exit_code, 0);
  ASSERT_TRUE(place_full_device(dir.file("out.DMP")));
  ProcessResult r = run_sim(dir, {}, {"-r", "out"}, "y\n");
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err,
            "DMP file out.DMP already exists!\nOverwrite? (Y/N) Couldn't write raw file "
            "out.DMP!\n");
  EXPECT_FALSE(file_exists(dir.file("out.DMP")));
  // The TAP file is whole: the recording's, as without -r.
  EXPECT_EQ(read_file(dir.file("out.TAP")), read_file(dir.file("plain.TAP")));
  EXPECT_NE(r.out.find("ROM loader: 1 file, good"), std::string::npos) << r.out;
}

TEST(RawFile, AFolderInItsPlaceCannotBeOpened) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("out.DMP").c_str(), 0755), 0);
  ProcessResult r = run_sim(dir, {}, {"-r", "out"}, "y\n");
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_NE(r.err.find("Couldn't open raw file out.DMP!\n"), std::string::npos) << r.err;
  EXPECT_TRUE(file_exists(dir.file("out.TAP")));
}

TEST(RawFile, AnOverwriteDeclinedLeavesBothFiles) {
  TempDir dir;
  write_file(dir.file("out.TAP"), "tap");
  write_file(dir.file("out.DMP"), "dmp");
  ProcessResult r = run_sim(dir, {}, {"-r", "out"}, "y\nn\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "TAP file out.TAP already exists!\nOverwrite? (Y/N) DMP file out.DMP already "
            "exists!\nOverwrite? (Y/N) ");
  EXPECT_EQ(read_file(dir.file("out.TAP")), "tap");
  EXPECT_EQ(read_file(dir.file("out.DMP")), "dmp");
}

struct BadConversion {
  const char* name;
  std::string dmp;  // the file given, written as it stands
  std::vector<std::string> options;
  int exit_code;
  const char* says;
};

class ConversionRefused : public testing::TestWithParam<BadConversion> {};

TEST_P(ConversionRefused, WithALineAndACodeAndNothingWritten) {
  const BadConversion& c = GetParam();
  TempDir dir;
  write_file(dir.file("in.DMP"), c.dmp);
  ProcessResult r = convert(dir, "out.TAP", c.options, "in.DMP");
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.DMP"});
}

std::string header(uint8_t version, uint8_t machine, uint8_t bits, uint32_t rate) {
  std::string h = "DC2N-TAP-RAW";
  for (uint8_t b : {version, machine, uint8_t(0), bits, uint8_t(rate), uint8_t(rate >> 8),
                    uint8_t(rate >> 16), uint8_t(rate >> 24)})
    h.push_back(char(b));
  return h;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConversionRefused,
    testing::Values(
        BadConversion{"short_header",
                      "DC2N-TAP-RAW\x01",
                      {},
                      2,
                      "dubrec-check: in.DMP: the DMP header is cut short (13 of 20 bytes)\n"},
        BadConversion{"a_tap_file", "C64-TAPE-RAW\x01\0\0\0\0\0\0\0", {}, 2, "no DMP file"},
        BadConversion{"version_two",
                      header(2, 0, 16, 2000000) + "\x10\x01",
                      {},
                      2,
                      "DMP version 2 is unknown"},
        BadConversion{"sample_size_twelve",
                      header(1, 0, 12, 2000000) + "\x10\x01",
                      {},
                      2,
                      "DMP samples of 12 bits cannot be read"},
        BadConversion{"rate_zero", header(1, 0, 16, 0) + "\x10\x01", {}, 2, "counter rate of 0 Hz"},
        BadConversion{"cut_in_a_chain",
                      header(1, 0, 16, 2000000) + "\x10\x01\xFF\xFF",
                      {},
                      2,
                      "ends inside a long pulse"},
        BadConversion{"full_waves_for_version_2",
                      header(1, 0, 16, 2000000) + "\x10\x01",
                      {"-h"},
                      2,
                      "in.DMP: holds full waves only"},
        BadConversion{"unknown_option",
                      header(1, 0, 16, 2000000) + "\x10\x01",
                      {"-q"},
                      64,
                      "dubrec-check: unknown option -q\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A DMP file cut inside a chain, given for a tape to check or to play.
TEST(RawFile, ABadOneIsRefusedByTheCheckAndTheSimulator) {
  TempDir dir;
  write_file(dir.file("cut.DMP"), header(1, 0, 16, 2000000) + std::string("\x10\x01\xFF\xFF", 4));
  const std::string why =
      "cut.DMP: the DMP file ends inside a long pulse: a chain of all-ones samples with no "
      "sample to close it, at byte 24\n";
  ProcessResult c = check(dir, {"cut.DMP"});
  EXPECT_EQ(c.exit_code, 2);
  EXPECT_EQ(c.err, "dubrec-check: " + why);
  ProcessResult s = run_sim(dir, {"--tape", "cut.DMP"}, {"out"});
  EXPECT_EQ(s.exit_code, 65);
  EXPECT_EQ(s.err, "dubrec-sim: " + why);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"cut.DMP"});
}

TEST(RawFileConversion, AnOutputThatCannotBeWrittenEndsWith73) {
  TempDir dir;
  write_file(dir.file("in.DMP"), header(1, 0, 16, 2000000) + std::string("\x10\x01", 2));
  ProcessResult r = convert(dir, "no/such/folder/out.TAP", {}, "in.DMP");
  EXPECT_EQ(r.exit_code, 73);
  EXPECT_EQ(r.err, "dubrec-check: Couldn't write output file no/such/folder/out.TAP!\n");
}

}  // namespace
}  // namespace dubrec::test
