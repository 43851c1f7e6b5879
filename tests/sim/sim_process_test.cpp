// dubrec-sim as a process: its own options and tape files, before the program runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "support/sim_process.h"
#include "tap/tap_reader.h"

namespace dubrec {
namespace {

using test::ProcessResult;
using test::TempDir;

// Puts the simulator's path ahead of `args`, which must bring their own "--". The child works in
// `dir` with standard input closed, so a test can list `dir` afterwards to see what the run
// created.
ProcessResult sim(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), DUBREC_SIM_BIN);
  return test::run_process(args, test::in_dir(dir, std::nullopt));
}

const char kBanner[] = "\ndubrec - Commodore TAP file Generator with alignment gfx v0.01";

TEST(SimProcess, DemoRunsTheProgramOnTheSimulatedPc) {
  TempDir dir;
  ProcessResult r = sim(dir, {"--", "demo"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // rfind with position 0 can match only at the very start, so output ahead of the banner fails
  // here.
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Using port LPT1 at 0378\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(SimProcess, HelpListsTheOptions) {
  TempDir dir;
  ProcessResult r = sim(dir, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* option : {"--tape", "--cable", "--running", "--io-ns", "--lpt", "--no-lpt",
                             "--memory-mb", "--screenshot", "--window", "--speed"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

TEST(SimProcess, VersionIsTheProjectsAndRunsNothing) {
  TempDir dir;
  // "demo" would start the program, so the exact match on the version line below also shows that
  // --version wins over it.
  ProcessResult r = sim(dir, {"--version", "--", "demo"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "dubrec-sim " DUBREC_VERSION "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

// One failing command line and its exact outcome. In the rows, 64 goes with bad options, 65 with a
// file whose contents are refused and 66 with one that cannot be opened or read.
struct BadRun {
  const char* name;
  std::vector<std::string> args;  // "TAPE" is replaced by the bad file's path
  std::string tape;               // contents of the bad file, if any
  int exit_code;
  std::string message;
  uint64_t sparse_size = 0;  // > 0: the file is made this long (a hole, no disk)
};

class SimProcessBad : public testing::TestWithParam<BadRun> {};

TEST_P(SimProcessBad, EndsWithAMessageBeforeAnythingIsCreated) {
  const BadRun& c = GetParam();
  // Two folders: the bad file lies in `tapes`, so `dir` must still be empty at the end.
  TempDir dir, tapes;
  std::string path = tapes.file("bad.tap");
  // Empty contents mean that no file is written, as missing_tap needs. The row named empty_tap is
  // the exception and gets a file of 0 bytes, so its name matters.
  if (!c.tape.empty() || std::string(c.name) == "empty_tap") test::write_file(path, c.tape);
  if (c.sparse_size > 0) {
    // truncate needs an existing file, so a row with a sparse_size must also have contents.
    ASSERT_EQ(truncate(path.c_str(), off_t(c.sparse_size)), 0);
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(a == "TAPE" ? path : a);
  ProcessResult r = sim(dir, args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << test::shell_line(args);
  std::string want = c.message;
  // Replaces only the first "TAPE", which is the path; the one inside "C64-TAPE-RAW" in the
  // signature message has to stay.
  if (auto p = want.find("TAPE"); p != std::string::npos) want.replace(p, 4, path);
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(r.out, "") << "the program did not start";
  EXPECT_TRUE(test::list_dir(dir.path()).empty()) << "no file created";
}

// Builds a 20-byte TAP header: 12 of signature, the version, 3 zeros and the data length, low byte
// first (3 becomes 03 00 00 00).
std::string header(uint8_t version, uint32_t length) {
  std::string h = "C64-TAPE-RAW";
  h += char(version);
  h += std::string(3, '\0');
  for (int i = 0; i < 4; ++i)
    h += char((length >> (8 * i)) & 0xFF);
  return h;
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores. In "cut", 0x30 is a whole pulse at offset 0, and the zero at offset 1 opens a long
// pulse that needs three more bytes but finds one; the explicit length 3 keeps that zero in the
// string. The last row's file is one byte longer than the header and the largest data together.
INSTANTIATE_TEST_SUITE_P(
    Runs, SimProcessBad,
    testing::Values(
        BadRun{"bad_option",
               {"--cable", "serial", "--", "out"},
               "",
               64,
               "dubrec-sim: --cable wants c64s, x1541, xe1541 or xa1541, not 'serial'\n"},
        BadRun{"unknown_option",
               {"--fast", "--", "out"},
               "",
               64,
               "dubrec-sim: unknown option --fast (see dubrec-sim --help)\n"},
        BadRun{"missing_tap",
               {"--tape", "TAPE", "--", "out"},
               "",
               66,
               "dubrec-sim: TAPE: cannot open: No such file or directory\n"},
        BadRun{"empty_tap",
               {"--tape", "TAPE", "--", "out"},
               "",
               65,
               "dubrec-sim: TAPE: not a TAP file (the file is empty)\n"},
        BadRun{"signature",
               {"--tape", "TAPE", "--", "out"},
               "C64-TAPE-RAX\x01",
               65,
               "dubrec-sim: TAPE: not a TAP file (no C64-TAPE-RAW or C16-TAPE-RAW signature)\n"},
        BadRun{"version_3",
               {"--tape", "TAPE", "--", "out"},
               header(3, 1) + "\x30",
               65,
               "dubrec-sim: TAPE: TAP version 3 is not supported (0 to 2)\n"},
        BadRun{"cut",
               {"--tape", "TAPE", "--", "out"},
               header(1, 3) + std::string("\x30\0\x10", 3),
               65,
               "dubrec-sim: TAPE: cut inside a long pulse at data offset 1\n"},
        BadRun{"larger_than_any_tape",
               {"--tape", "TAPE", "--", "out"},
               header(1, 0),
               66,
               "dubrec-sim: TAPE: read error: larger than any TAP file of a tape (over 512 MB "
               "of data)\n",
               kTapHeaderSize + kMaxTapDataBytes + 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec
