/*
 * Feeds argument lists to option_pass and compares the exit code, the console text, the settings
 * and the returned options with tables of expected values. Each test goes through pass(), which
 * builds an argv, catches what is printed and turns an ExitError into an exit code and a message.
 * The settings cable, tapvers, frequency and buffersize are globals that the pass writes, so a
 * test must read them right after its own pass() and before the next one. Argcmp and ReadDecimal
 * call the two text helpers directly, without a pass.
 */
#include "flow/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exit_error.h"
#include "base/settings.h"
#include "hw/console.h"

namespace dubrec {
namespace {

// Holds strings of its own, because the argument list that pass() works on is gone by the time a
// test looks at the result.
struct PassResult {
  int exit_code = -1;  // -1: the pass returned
  std::string out, err;
  // Compare only its plain values after pass() has returned; for texts use the copies below, as
  // the pointers in here no longer lead anywhere valid.
  RunOptions run;
  std::string filename;
  std::string uncertain_list;  // copied: the pass's pointers point into its arguments
  std::string hand_device;
};

// Takes the arguments without the program name. The list comes by value, so it can be changed here
// and lives through the whole pass.
PassResult pass(std::vector<std::string> args) {
  // Must come before the pointers are taken: inserting moves the strings and would leave earlier
  // c_str() results dangling. {"-x", "out"} becomes dubrec, -x, out.
  args.insert(args.begin(), "dubrec");
  std::vector<const char*> argv;
  // By reference: with a copy, each pointer would outlive the string it points into.
  for (auto& a : args)
    argv.push_back(a.c_str());
  // Ends argv with a null as main() gets it. The null is not counted in the size passed below, so
  // after a last argument such as a lone -b comes the null.
  argv.push_back(nullptr);
  StringConsole console;
  // Declared after the console it refers to, so it is destroyed first.
  ConsoleSinkScope scope(console);
  PassResult r;
  try {
    // When the pass throws, this assignment does not happen and r.run keeps its defaults.
    r.run = option_pass(int(args.size()), argv.data());
    // A null becomes "", since a std::string cannot be built from null. A table row with ""
    // therefore stands for no file name.
    r.filename = r.run.filename ? r.run.filename : "";
    r.uncertain_list = r.run.uncertain_list ? r.run.uncertain_list : "";
    // Two checks: without -a there is no hand_port, and with an I/O base there is a hand_port but
    // no device.
    if (r.run.hand_port && r.run.hand_port->device) r.hand_device = r.run.hand_port->device;
  } catch (const ExitError& e) {
    r.exit_code = e.code();
    // Printed while the scope is still in place, so the message lands in console.err behind
    // anything the pass wrote there itself.
    console_err(e.message());
  }
  // Copied after the try block, so a refused command line keeps its output too: -lpt5 prints
  // "lptnum: 5" and then ends with code 1.
  r.out = console.out;
  r.err = console.err;
  return r;
}

// The member order is the column order of the table below. In rows with an exit code other than
// -1, only the code and the two texts are compared; the numbers are fillers.
struct Expect {
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  // By the rows: cable is 0 without -x, 1 for -x, 2 for -xe and 3 for -xa; tapvers is 1 by
  // default, 0 for -v and 2 for -h.
  int32_t cable, tapvers;
  // buffersize is in bytes while -b takes megabytes: "-b 8MB" gives 8 * 1048576 = 8388608. The
  // accepted range is 1 to 128.
  uint32_t frequency, buffersize;
  // The presets set platform to 0 for C64, 1 for VIC-20 and 2 for C16, and video to 0 for PAL and
  // 1 for NTSC. A later preset replaces both, as the rows with two presets show.
  int32_t lptnum, platform, video;
  std::string filename;
};

// Unsigned 32 bits are enough for the largest buffer, 128 * MB = 134217728. The row with
// 4294967297, which is 2^32 + 1, is there because a reader that wraps at 32 bits would take it for
// a valid 1.
constexpr uint32_t MB = 1048576;
// Compared letter for letter with what the program prints, so the spelling here has to follow the
// program's.
const std::string kIllegal = "Illegal Buffersize spezified!\n";

// Its rows run as suite Table/OptionPass, apart from the plain TEST named OptionPass further down,
// which does not use this fixture.
class OptionPass : public testing::TestWithParam<Expect> {};

TEST_P(OptionPass, SetsSettingsAndPrints) {
  const Expect& e = GetParam();
  PassResult r = pass(e.args);
  // Derives the error text from the exit code: 1 prints the usage, 3 the buffer message, a normal
  // return nothing. A row with another code needs a branch here.
  std::string expected_err = e.exit_code == 1 ? usage_text() : e.exit_code == 3 ? kIllegal : "";
  EXPECT_EQ(r.exit_code, e.exit_code);
  EXPECT_EQ(r.out, e.out);
  EXPECT_EQ(r.err, expected_err);
  // After a refusal the settings hold whatever was reached by then, so they are not compared.
  if (e.exit_code != -1) return;
  EXPECT_EQ(cable, e.cable);
  EXPECT_EQ(tapvers, e.tapvers);
  EXPECT_EQ(frequency, e.frequency);
  EXPECT_EQ(buffersize, e.buffersize);
  EXPECT_EQ(r.run.lptnum, e.lptnum);
  EXPECT_EQ(r.run.platform, e.platform);
  EXPECT_EQ(r.run.video, e.video);
  EXPECT_EQ(r.filename, e.filename);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, OptionPass, testing::Values(
  // args                                exit out                      cable ver freq    buffer   lpt pl vid file
  Expect{{"out"},                         -1, "",                          0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{},                               1, "",                          0, 1, 123156, 4 * MB, 1, 0, 0, ""},
  Expect{{"-x", "-h"},                     1, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  // ports
  Expect{{"-lpt2", "out"},                -1, "lptnum: 2\n",               0, 1, 123156, 4 * MB, 2, 0, 0, "out"},
  Expect{{"-LPT4", "out"},                -1, "lptnum: 4\n",               0, 1, 123156, 4 * MB, 4, 0, 0, "out"},
  Expect{{"-lxx3", "out"},                -1, "lptnum: 3\n",               0, 1, 123156, 4 * MB, 3, 0, 0, "out"},
  Expect{{"-lpt5", "out"},                 1, "lptnum: 5\n",               0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-lpt0", "out"},                 1, "lptnum: 0\n",               0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-lpt", "out"},                  1, "lptnum: 0\n",               0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-lp", "out"},                   1, "lptnum: 0\n",               0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-l", "out"},                    1, "lptnum: 0\n",               0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-lpt-1", "out"},                1, "lptnum: -1\n",              0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-lpt 2", "out"},               -1, "lptnum: 2\n",               0, 1, 123156, 4 * MB, 2, 0, 0, "out"},
  Expect{{"-lpt99999999999", "out"},       1, "lptnum: 2147483647\n",      0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-lpt-99999999999", "out"},      1, "lptnum: -2147483648\n",     0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-lpt3", "-lpt1", "out"},       -1, "lptnum: 3\nlptnum: 1\n",    0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  // buffer
  Expect{{"-b", "128", "out"},            -1, "",                          0, 1, 123156, 128 * MB, 1, 0, 0, "out"},
  Expect{{"-b", "1", "out"},              -1, "",                          0, 1, 123156, 1 * MB, 1, 0, 0, "out"},
  Expect{{"-buffer", "8MB", "out"},       -1, "",                          0, 1, 123156, 8 * MB, 1, 0, 0, "out"},
  Expect{{"-B", " +16", "out"},           -1, "",                          0, 1, 123156, 16 * MB, 1, 0, 0, "out"},
  Expect{{"-b", "129", "out"},             3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b", "0", "out"},               3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b", "-1", "out"},              3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b", "x", "out"},               3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b", "4294967297", "out"},      3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b", "out"},                    3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b"},                           3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b", "-x", "out"},              3, "",                          0, 0, 0, 0, 0, 0, 0, ""},
  Expect{{"-b", "2", "-b", "3", "out"},   -1, "",                          0, 1, 123156, 3 * MB, 1, 0, 0, "out"},
  // presets, both cases
  Expect{{"-c64pal", "out"},    -1, "recording from C64 PAL tape\n",     0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-C64NTSC", "out"},   -1, "recording from C64 NTSC tape\n",    0, 1, 127841, 4 * MB, 1, 0, 1, "out"},
  Expect{{"-c16pal", "out"},    -1, "recording from C16 PAL tape\n",     0, 1, 110840, 4 * MB, 1, 2, 0, "out"},
  Expect{{"-C16Ntsc", "out"},   -1, "recording from C16 NTSC tape\n",    0, 1, 111860, 4 * MB, 1, 2, 1, "out"},
  Expect{{"-VICPAL", "out"},    -1, "recording from VIC-20 PAL tape\n",  0, 1, 138551, 4 * MB, 1, 1, 0, "out"},
  Expect{{"-vicntsc", "out"},   -1, "recording from VIC-20 NTSC tape\n", 0, 1, 127841, 4 * MB, 1, 1, 1, "out"},
  Expect{{"-c64", "out"},       -1, "",                                  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-c16", "out"},       -1, "",                                  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-c64palx", "out"},   -1, "",                                  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-c64ntsc", "-vicpal", "out"}, -1,
         "recording from C64 NTSC tape\nrecording from VIC-20 PAL tape\n", 0, 1, 138551, 4 * MB, 1, 1, 0, "out"},
  Expect{{"-vicpal", "-c64pal", "out"}, -1,
         "recording from VIC-20 PAL tape\nrecording from C64 PAL tape\n", 0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  // versions
  Expect{{"-v", "out"},         -1, "",  0, 0, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-V", "out"},         -1, "",  0, 0, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-v1", "out"},        -1, "",  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-version", "out"},   -1, "",  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-h", "out"},         -1, "",  0, 2, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-Help", "out"},      -1, "",  0, 2, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-v", "-h", "out"},   -1, "",  0, 2, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-h", "-v", "out"},   -1, "",  0, 0, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-h", "-vicpal", "out"}, -1, "recording from VIC-20 PAL tape\n", 0, 2, 138551, 4 * MB, 1, 1, 0, "out"},
  // cables
  Expect{{"-x", "out"},         -1, "",  1, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-x1541", "out"},     -1, "",  1, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-xe1541", "out"},    -1, "",  2, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-XE", "out"},        -1, "",  2, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-xa", "out"},        -1, "",  3, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-xA1541", "out"},    -1, "",  3, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-xea", "out"},       -1, "",  2, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-xa", "-x", "out"},  -1, "",  1, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  // ignored arguments, and arguments behind the file name
  Expect{{"-q", "out"},         -1, "",  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-", "out"},          -1, "",  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"-\xE9", "out"},      -1, "",  0, 1, 123156, 4 * MB, 1, 0, 0, "out"},
  Expect{{"out.tap", "-x"},     -1, "",  0, 1, 123156, 4 * MB, 1, 0, 0, "out.tap"},
  Expect{{"out.tap", "-lpt9"},  -1, "",  0, 1, 123156, 4 * MB, 1, 0, 0, "out.tap"},
  Expect{{"-x", "a", "b"},      -1, "",  1, 1, 123156, 4 * MB, 1, 0, 0, "a"}
));
// clang-format on

// The options added since: each takes the next argument as -b does.
struct NewOption {
  std::vector<std::string> args;
  int exit_code;
  std::string err;
  std::string uncertain_list;
  // From 1 to 3600 when -d is given; 0 means no dry run, which is why "-d 0" is refused.
  int32_t dry_run_seconds;
  // May stay empty with -d: {"-d", "10"} returns normally without a file name, while {"-x", "-h"}
  // in the table above ends with the usage.
  std::string filename;
  // The defaults here and below are what the pass returns without -p, so rows about other options
  // can leave them off.
  int32_t passes = 1;
  // "-p auto" gives 9 passes and sets this flag. The last -p wins: "-p auto -p 2" must give 2 and
  // clear the flag again.
  bool auto_passes = false;
};

class NewOptions : public testing::TestWithParam<NewOption> {};

// Unlike the table above, each row brings its own error text, because several messages share exit
// code 1.
TEST_P(NewOptions, TakeTheirValueOrEndClearly) {
  const NewOption& e = GetParam();
  PassResult r = pass(e.args);
  EXPECT_EQ(r.exit_code, e.exit_code);
  EXPECT_EQ(r.err, e.err);
  if (e.exit_code != -1) return;
  // The argument behind -u is taken as it is, even if it looks like an option: "-u -x out" names
  // the list "-x".
  EXPECT_EQ(r.uncertain_list, e.uncertain_list);
  EXPECT_EQ(r.run.dry_run_seconds, e.dry_run_seconds);
  EXPECT_EQ(r.run.passes, e.passes);
  EXPECT_EQ(r.run.auto_passes, e.auto_passes);
  EXPECT_EQ(r.filename, e.filename);
}

const std::string kNoListName = "Option -u needs a file name!\n";
const std::string kBadDryRun = "Illegal dry run time: give seconds from 1 to 3600!\n";
// "auto" counts in either case but only as the whole word: AUTO is taken, autox refused.
const std::string kBadPasses = "Illegal number of passes: give 1 to 9, or auto!\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, NewOptions, testing::Values(
  NewOption{{"-u", "spots.txt", "out"}, -1, "", "spots.txt", 0, "out"},
  NewOption{{"-u", "-x", "out"},        -1, "", "-x", 0, "out"},
  NewOption{{"-u"},                      1, kNoListName, "", 0, ""},
  NewOption{{"-d", "10"},               -1, "", "", 10, ""},
  NewOption{{"-d", "3600", "out"},      -1, "", "", 3600, "out"},
  NewOption{{"-dry", "1"},              -1, "", "", 1, ""},
  NewOption{{"-d", "0"},                 1, kBadDryRun, "", 0, ""},
  NewOption{{"-d", "3601"},              1, kBadDryRun, "", 0, ""},
  NewOption{{"-d", "ten"},               1, kBadDryRun, "", 0, ""},
  NewOption{{"-d"},                      1, kBadDryRun, "", 0, ""},
  NewOption{{"-p", "2", "out"},          -1, "", "", 0, "out", 2},
  NewOption{{"-P", "9", "out"},          -1, "", "", 0, "out", 9},
  NewOption{{"-p", "3", "-p", "1", "out"}, -1, "", "", 0, "out", 1},
  NewOption{{"-p", "auto", "out"},       -1, "", "", 0, "out", 9, true},
  NewOption{{"-p", "AUTO", "out"},       -1, "", "", 0, "out", 9, true},
  NewOption{{"-p", "auto", "-p", "2", "out"}, -1, "", "", 0, "out", 2, false},
  NewOption{{"-p", "autox", "out"},       1, kBadPasses, "", 0, ""},
  NewOption{{"-p", "0", "out"},           1, kBadPasses, "", 0, ""},
  NewOption{{"-p", "10", "out"},          1, kBadPasses, "", 0, ""},
  NewOption{{"-p", "two", "out"},         1, kBadPasses, "", 0, ""},
  NewOption{{"-p"},                       1, kBadPasses, "", 0, ""}));
// clang-format on

// -a: the port by hand, an I/O base in hex or a device file.
struct HandPortCase {
  std::vector<std::string> args;
  int exit_code;       // -1: the pass returned
  // Read as hex with or without 0x, and leading zeros do not matter: "0378" and "00000378" both
  // give 0x378. The largest base taken is ffff; 10000 is refused, and so is 0.
  uint64_t base;       // 0: a device, or no -a
  std::string device;  // "": a base, or no -a
};

class HandPortOption : public testing::TestWithParam<HandPortCase> {};

// Accepted rows check base and device together, so a base must leave the device empty and a device
// must leave the base at 0.
TEST_P(HandPortOption, TakesABaseOrADevice) {
  const HandPortCase& c = GetParam();
  PassResult r = pass(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  // Every refusal of -a prints the same message, so the rows carry none.
  if (c.exit_code != -1) {
    EXPECT_EQ(r.err,
              "Illegal port: give an I/O base in hex (such as d010) or a device file "
              "(such as /dev/parport4)!\n");
    return;
  }
  // ASSERT rather than EXPECT: the next line dereferences hand_port, so the test has to stop here
  // when it is empty.
  ASSERT_TRUE(r.run.hand_port);
  EXPECT_EQ(r.run.hand_port->base, c.base);
  EXPECT_EQ(r.hand_device, c.device);
  // Accepted rows must end in "out". That it arrives as the file name shows that -a took exactly
  // one argument.
  EXPECT_EQ(r.filename, "out");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, HandPortOption, testing::Values(
  HandPortCase{{"-a", "d010", "out"},          -1, 0xD010, ""},
  HandPortCase{{"-A", "0xD010", "out"},        -1, 0xD010, ""},
  HandPortCase{{"-a", "0378", "out"},          -1, 0x378, ""},
  HandPortCase{{"-addr", "00000378", "out"},   -1, 0x378, ""},
  HandPortCase{{"-a", "ffff", "out"},          -1, 0xFFFF, ""},
  HandPortCase{{"-a", "/dev/parport4", "out"}, -1, 0, "/dev/parport4"},
  HandPortCase{{"-a", "10000", "out"},          1, 0, ""},
  HandPortCase{{"-a", "0", "out"},              1, 0, ""},
  HandPortCase{{"-a", "0x", "out"},             1, 0, ""},
  HandPortCase{{"-a", "", "out"},               1, 0, ""},
  HandPortCase{{"-a", "378h", "out"},           1, 0, ""},
  HandPortCase{{"-a", "-lpt2", "out"},          1, 0, ""},
  HandPortCase{{"-a", "parport0", "out"},       1, 0, ""},
  HandPortCase{{"-a"},                          1, 0, ""}));
// clang-format on

TEST(OptionPass, ResetsSettingsBeforeEachPass) {
  // Moves all four settings off their defaults: cable 3, tapvers 2, frequency 138551 and
  // buffersize 9 MB. A setting left at its default here would hide a missing reset.
  pass({"-xa", "-h", "-vicpal", "-b", "9", "out"});
  PassResult r = pass({"out"});
  EXPECT_EQ(cable, 0);
  EXPECT_EQ(tapvers, 1);
  EXPECT_EQ(frequency, 123156u);
  EXPECT_EQ(buffersize, 4 * MB);
}

struct ArgcmpCase {
  const char* a;
  const char* b;
  // 1 for equal and 0 for different, the reverse of strcmp.
  int equal;
};

class Argcmp : public testing::TestWithParam<ArgcmpCase> {};

TEST_P(Argcmp, ComparesIgnoringAsciiCase) {
  EXPECT_EQ(argcmp(GetParam().a, GetParam().b), GetParam().equal)
      << GetParam().a << " vs " << GetParam().b;
}

// Only ASCII letters are folded. "[" (0x5B) and "{" (0x7B) differ by 0x20 just as "A" and "a" do,
// and so do 0xC9 and 0xE9, yet both pairs must stay different. A prefix is not equal either, in
// both directions.
INSTANTIATE_TEST_SUITE_P(
    Cases, Argcmp,
    testing::Values(ArgcmpCase{"-c64pal", "-c64pal", 1}, ArgcmpCase{"-C64PAL", "-c64pal", 1},
                    ArgcmpCase{"-c64pa", "-c64pal", 0}, ArgcmpCase{"-c64pall", "-c64pal", 0},
                    ArgcmpCase{"", "", 1}, ArgcmpCase{"\xE9", "\xC9", 0}, ArgcmpCase{"[", "{", 0}));

struct DecimalCase {
  const char* text;
  int32_t value;
};

class ReadDecimal : public testing::TestWithParam<DecimalCase> {};

// The text may be empty or no number at all; the result is then 0, so a caller cannot tell "x1"
// from "0" by the value.
TEST_P(ReadDecimal, ReadsAndClamps) {
  EXPECT_EQ(read_decimal(GetParam().text), GetParam().value);
}

// Blanks, then at most one sign, then digits up to the first other character: "  \t+7x" gives 7,
// "+-1" gives 0. Values out of range stop at the nearest limit, so 2147483648 gives 2147483647.
// Many leading zeros are no overflow, so the count of digits alone cannot decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDecimal,
    testing::Values(DecimalCase{"12", 12}, DecimalCase{"  \t+7x", 7}, DecimalCase{"-5", -5},
                    DecimalCase{"", 0}, DecimalCase{"x1", 0}, DecimalCase{"+-1", 0},
                    DecimalCase{"2147483647", 2147483647}, DecimalCase{"2147483648", 2147483647},
                    DecimalCase{"-2147483648", INT32_MIN}, DecimalCase{"-2147483649", INT32_MIN},
                    DecimalCase{"000000000000000000000042", 42},
                    DecimalCase{"99999999999999999999999999", INT32_MAX}));

}  // namespace
}  // namespace dubrec
