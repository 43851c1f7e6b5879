// The recording run as a process: banner, port, output name, overwrite dialogue, exits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_process.h"

namespace dubrec::test {
namespace {

// Runs the recorder as a child process in a fresh temporary folder and checks what its user meets:
// the exit code, the text on both output streams and the files left behind. Most tests go through
// run_sim, which takes the simulator's own options first and dubrec's command line second; the
// last test starts the real binary instead. The exit codes form a scheme: 1 for a usage error or a
// missing port, 2 for a refused or unopenable output file, 3 for buffer trouble, and 0 even when
// the user declines to overwrite. Every expected standard output is built on kBanner, so a changed
// banner is edited here alone.
const std::string kBanner =
    "\ndubrec - Commodore TAP file Generator with alignment gfx v0.01"
    "\n !!! WARNING !!! EXPERIMENTAL !!! USE AT YOUR OWN RISK !!!\n\n";

TEST(RunProcess, PrintsBannerThenPortLine) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {"out"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The port line is 24 characters with its newline, so the comparison stops there and leaves the
  // recording messages that follow unchecked.
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 24), kBanner + "Using port LPT1 at 0378\n");
  EXPECT_TRUE(file_exists(dir.file("out.TAP")));
}

TEST(RunProcess, PortLineShowsTheChosenLpt) {
  TempDir dir;
  // The simulator has to be given a second port at 278 before dubrec's -lpt2 can find one.
  ProcessResult r = run_sim(dir, {"--lpt", "2=278"}, {"-lpt2", "out"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // 34 is the 10 characters of "lptnum: 2\n" plus the 24 of the port line.
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 34), kBanner + "lptnum: 2\nUsing port LPT2 at 0278\n");
}

TEST(RunProcess, NoArgumentsGiveBannerAndUsage) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner);
  // The whole usage text is compared, spacing included, so an option added to the program needs
  // its line here too.
  EXPECT_EQ(r.err,
            "usage: dubrec [-lpt] [-x[e]] [-buffer <size>] [-v] <tap output file>\n"
            "  -lpt<x>:  use parallel port x (default: lpt1)\n"
            "  -x:       use X1541  cable for transfer\n"
            "  -xa:      use XA1541 cable for transfer\n"
            "  -xe:      use XE1541 cable for transfer\n"
            "  -b:       increase buffer size (default: 4 MB)\n"
            "  -h:       halfwaves\n"
            "  -v:       record Version 0 TAP\n"
            "  -vicntsc: record VIC-20 NTSC tape\n"
            "  -vicpal:  record VIC-20 PAL  tape\n"
            "  -c16ntsc: record C16 NTSC tape\n"
            "  -c16pal:  record C16 PAL  tape\n"
            "  -c64ntsc: record C64 NTSC tape\n"
            "  -c64pal:  record C64 PAL  tape\n"
            // The options added since, one line each after the original fourteen.
            "  -u <file>: list the pulses that blind spots of the PC may have spoiled\n"
            "  -d <s>:   dry run: measure the blind spots of this PC for s seconds\n"
            "  -p <n>:   record the tape n times (1-9) and merge the passes into one file\n"
            "  -p auto:  record passes until every pulse is certain (at most 9)\n"
            "  -a <port>: use this port: an I/O base in hex, or a device file (/dev/parport4)\n"
            "  -r:       also write the raw pulses at 2 MHz, as a DMP file beside the TAP file\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(RunProcess, MissingPortEndsBeforeAnyFile) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--no-lpt", "1"}, {"out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "LPT1 doesn't exist on your machine!\n");
  // The port line is absent: the lookup fails after the banner and before anything about the port
  // is printed.
  EXPECT_EQ(r.out, kBanner);
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(RunProcess, MissingSecondPort) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {"-lpt3", "out"});
  EXPECT_EQ(r.exit_code, 1);
  // The chosen number is echoed while the options are read, so it appears even though the port
  // lookup then fails.
  EXPECT_EQ(r.out, kBanner + "lptnum: 3\n");
  EXPECT_EQ(r.err, "LPT3 doesn't exist on your machine!\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

struct NamingCase {
  std::string arg;
  std::string created;  // relative to the temp folder
};

class OutputName : public testing::TestWithParam<NamingCase> {};

// The cut is made at the first dot of the whole argument, folders included: "sub.d/x.tap" becomes
// "sub" and so "sub.TAP" in the temp folder, while "..\\x.tap" has nothing before its first dot
// and gives ".TAP". Comparing the full listing also proves that no second file appears.
TEST_P(OutputName, CutsAtFirstDotAndAppendsTap) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {GetParam().arg});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{GetParam().created});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputName,
    testing::Values(NamingCase{"game", "game.TAP"}, NamingCase{"game.tap", "game.TAP"},
                    NamingCase{"game.TAP", "game.TAP"}, NamingCase{"my.game.tap", "my.TAP"},
                    NamingCase{"sub.d/x.tap", "sub.TAP"}, NamingCase{"..\\x.tap", ".TAP"}));

struct OverwriteCase {
  std::optional<std::string> answer;  // nullopt: standard input closed
  bool overwrites;
};

class Overwrite : public testing::TestWithParam<OverwriteCase> {};

TEST_P(Overwrite, AsksOnStandardErrorAndReadsOneLine) {
  TempDir dir;
  write_file(dir.file("old.TAP"), "OLD");
  // The argument old.tap is turned into old.TAP, the name of the file written above, which is what
  // brings up the question.
  ProcessResult r = run_sim(dir, {}, {"old.tap"}, GetParam().answer);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string prompt = "TAP file old.TAP already exists!\nOverwrite? (Y/N) ";
  // Only the start is compared, since an accepted overwrite may print more to standard error; the
  // refusal branch demands the exact text.
  EXPECT_EQ(r.err.substr(0, prompt.size()), prompt);
  if (GetParam().overwrites) {
    EXPECT_NE(read_file(dir.file("old.TAP")), "OLD");
  } else {
    EXPECT_EQ(r.err, prompt);
    EXPECT_EQ(read_file(dir.file("old.TAP")), "OLD");
    // Output that ends at the port line shows that no recording was started after a refusal.
    EXPECT_EQ(r.out, kBanner + "Using port LPT1 at 0378\n");
  }
}

// The first character alone decides, in either case: "Yes please" overwrites, while " y" with its
// leading space, an empty line and a missing answer all count as no. The 10000-character lines
// check that length changes nothing: the one starting with 'n' refuses and the one starting with
// 'y' accepts.
INSTANTIATE_TEST_SUITE_P(
    Answers, Overwrite,
    testing::Values(OverwriteCase{"y\n", true}, OverwriteCase{"Y\n", true},
                    OverwriteCase{"yes\n", true}, OverwriteCase{"Yes please\n", true},
                    OverwriteCase{"y", true},  // no newline before the end
                    OverwriteCase{"n\n", false}, OverwriteCase{"\n", false},
                    OverwriteCase{" y\n", false}, OverwriteCase{"", false},  // end of input at once
                    OverwriteCase{std::nullopt, false},
                    OverwriteCase{std::string(10000, 'n') + "\n", false},
                    OverwriteCase{"y" + std::string(10000, 'x') + "\n", true}));

TEST(RunProcess, UnopenableOutputEndsWithCode2AndCreatesNothing) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {"missing/out"});
  EXPECT_EQ(r.exit_code, 2);
  // The message names the file with .TAP already appended, not the argument as typed.
  EXPECT_EQ(r.err, "Couldn't open output file missing/out.TAP!\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(RunProcess, BufferThatCannotBeHadLeavesAnEmptyFile) {
  TempDir dir;
  // 2 MB is less than the default buffer of 4 MB, so the allocation fails without any -b option.
  ProcessResult r = run_sim(dir, {"--memory-mb", "2"}, {"out"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "Couldn't allocate buffer memory!\n");
  // The output file is opened before the buffer is allocated, so this failure leaves an empty file
  // behind, unlike the illegal size in the next test.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.TAP"});
  EXPECT_EQ(read_file(dir.file("out.TAP")), "");
}

TEST(RunProcess, IllegalBufferSizeEndsWithCode3) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {"-b", "129", "out"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "Illegal Buffersize spezified!\n");
  // The size is rejected before the output file is opened. The exit code is the same as for a
  // failed allocation, so the message and the empty folder tell the two apart.
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

// Two limits apply at once. A stem of 95 plus ".TAP" makes 99 characters, the longest name
// allowed; a stem of 96 is refused although the argument itself is under 99. With a stem of 10,
// the dot and 88 more characters make 99 and pass, while 89 make 100 and fail, even though the
// created name would be short.
struct LongNameCase {
  size_t stem;       // characters before the first '.'
  std::string tail;  // from the first '.' on
  bool accepted;
};

class LongName : public testing::TestWithParam<LongNameCase> {};

TEST_P(LongName, RefusedBeforeAnythingIsOpened) {
  TempDir dir;
  std::string name = std::string(GetParam().stem, 'a') + GetParam().tail;
  ProcessResult r = run_sim(dir, {}, {name});
  if (GetParam().accepted) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The tail counts towards the limit but is dropped from the created name, so only the stem and
    // .TAP are expected.
    EXPECT_EQ(list_dir(dir.path()),
              std::vector<std::string>{std::string(GetParam().stem, 'a') + ".TAP"});
  } else {
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "Output file name too long: at most 99 characters, and at most 95 before its first "
              "'.'!\n");
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, LongName,
                         testing::Values(LongNameCase{95, "", true}, LongNameCase{96, "", false},
                                         LongNameCase{95, ".tap", true},
                                         LongNameCase{10, "." + std::string(88, 'x'), true},
                                         LongNameCase{10, "." + std::string(89, 'x'), false},
                                         LongNameCase{1000, "", false}));

// Runs DUBREC_BIN without the simulator, so the result depends on the host: the expectations hold
// only where the program finds no LPT1.
TEST(DubrecOnThisMachine, NoParallelPortMeansLpt1IsMissing) {
  TempDir dir;
  ProcessOptions opts;
  opts.cwd = dir.path();
  // Empty input means that a question asked by mistake would meet the end of input at once.
  opts.input = "";
  ProcessResult r = run_process({DUBREC_BIN, "out"}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner);
  // The message as it always was, then on Linux what to check.
  EXPECT_EQ(r.err,
            "LPT1 doesn't exist on your machine!\n"
            "Check that the card is seen (lspci -v) and which ports parport_pc took (dmesg | grep "
            "parport); load it for a card it left with the card's I/O ranges (sudo modprobe "
            "parport_pc io=0xBASE io_hi=0xBASE_HI), or give the port by hand: -a BASE.\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

}  // namespace
}  // namespace dubrec::test
