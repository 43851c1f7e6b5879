// tap-compare as a process: recordings of the demo tape made by dubrec-sim, whose clock
// is perfect, compare as played; bad input ends with a clear message and its exit code.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/sim_process.h"

namespace dubrec::realtime {
namespace {

using test::ProcessResult;
using test::TempDir;

// Runs with the temporary directory as working directory, so tests name files bare and the error
// messages they expect hold no path that changes from run to run. The args are a copy, so putting
// the program in front leaves the caller's list alone.
ProcessResult tap_compare(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), TAP_COMPARE_BIN);
  return test::run_process(args, test::in_dir(dir));
}

// Has to return void, because ASSERT_EQ leaves the function with a plain return. That ends this
// helper alone, not the test that called it.
void make_demo_tape(const TempDir& dir) {
  ProcessResult r = test::run_process({STANDIN_TAPE_BIN, "demo", dir.file("demo.tap")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

struct SimCase {
  // Becomes part of the test's name, so it must be unique within its suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> options;  // dubrec's
  // The value expected after waves= in tap-compare's report: full or half.
  const char* waves;
};

class TapCompareSim : public testing::TestWithParam<SimCase> {};

TEST_P(TapCompareSim, ASimulatedRecordingOfTheDemoTapeComparesAsPlayed) {
  TempDir dir;
  make_demo_tape(dir);
  // A copy, since the parameter is const. The name of the recording goes after the options, and
  // the result is read back as rec.TAP.
  std::vector<std::string> args = GetParam().options;
  args.push_back("rec");
  ProcessResult sim = test::run_sim(dir, {"--tape", dir.file("demo.tap")}, args);
  ASSERT_EQ(sim.exit_code, 0) << sim.err;
  // One well-formed mark on pulse 100, which was recorded right: it has to show up as
  // marks_on_good_pulses=1, while the # line counts for nothing.
  test::write_file(dir.file("marks.txt"), "# none of them is wrong\n100 0.5 2\n");

  ProcessResult r = tap_compare(dir, {"--uncertain", "marks.txt", "demo.tap", "rec.TAP"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Newlines on both sides make each match a whole line: a bare errors=0 would also be found
  // inside unmarked_errors=0. The one put before the output lets its first line match too.
  for (std::string line :
       {std::string("waves=") + GetParam().waves, std::string("missing=0"), std::string("extra=0"),
        std::string("off_by_2_or_more=0"), std::string("errors=0"),
        std::string("unmarked_errors=0"), std::string("marks_on_good_pulses=1"),
        std::string("rom_blocks=4"), std::string("rom_good=4"), std::string("rom_as_source=4")})
    EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << line << " in\n"
                                                                          << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cables, TapCompareSim,
                         testing::Values(SimCase{"c64s", {}, "full"},
                                         SimCase{"xe1541_half_waves", {"-xe", "-h"}, "half"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Blind spots of the simulated PC (at edges, inside pulses, over whole waves): whatever
// the recording got wrong by more than one unit, dubrec's list of uncertain pulses names.
class UncertainList : public testing::TestWithParam<SimCase> {};

TEST_P(UncertainList, NamesEveryPulseThatIsOffByMoreThanAUnit) {
  TempDir dir;
  make_demo_tape(dir);
  std::vector<std::string> args = GetParam().options;
  // dubrec writes its list to marks.txt, the file tap-compare reads below.
  args.insert(args.end(), {"-u", "marks.txt", "rec"});
  // The fixed seed keeps the blind spots the same from run to run.
  ProcessResult sim = test::run_sim(
      dir, {"--tape", dir.file("demo.tap"), "--stalls", "20:400", "--seed", "5"}, args);
  ASSERT_EQ(sim.exit_code, 0) << sim.err;
  ProcessResult r = tap_compare(dir, {"--uncertain", "marks.txt", "demo.tap", "rec.TAP"});
  // Errors in the recording are a finding, not a failure: the exit code is 0 even where more than
  // ten are expected.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The added newline shifts positions by one, so `at` is where the key starts in r.out itself.
  // With errors=12 on the first line, at is 0 and the number starts at 0 + 6 + 1 = 7. A missing
  // key gives -1, which fails both checks below.
  auto value = [&](const std::string& key) {
    size_t at = ("\n" + r.out).find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::stol(r.out.substr(at + key.size() + 1));
  };
  // A single pass shows what the blind spots did; a merge of passes mends most of it.
  bool merged = std::find(args.begin(), args.end(), "-p") != args.end();
  if (!merged) {
    // Without this floor a recording free of errors would pass the check below and prove nothing
    // about the list.
    EXPECT_GT(value("errors"), 10) << "the blind spots spoiled pulses\n" << r.out;
  }
  EXPECT_EQ(value("unmarked_errors"), 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cables, UncertainList,
    testing::Values(SimCase{"c64s", {}, "full"}, SimCase{"xe1541", {"-xe"}, "full"},
                    SimCase{"xe1541_half_waves", {"-xe", "-h"}, "half"},
                    // The merge of passes, each with its blind spots.
                    SimCase{"c64s_two_passes", {"-p", "2"}, "full"},
                    SimCase{"xe1541_half_waves_three_passes", {"-xe", "-h", "-p", "3"}, "half"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadUse {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  // Only the start is compared, so a case can stop before text that may vary, such as the usage
  // lines or the tape's pulse count.
  std::string err_start;
};

class TapCompareBadUse : public testing::TestWithParam<BadUse> {};

TEST_P(TapCompareBadUse, EndsWithAClearMessage) {
  TempDir dir;
  make_demo_tape(dir);
  // The signature alone, 12 bytes, so the file ends inside the header.
  test::write_file(dir.file("cut.tap"), "C64-TAPE-RAW");
  // Two fields where three are wanted. The next file has all three, but its pulse index lies far
  // past the end of the tape.
  test::write_file(dir.file("bad.txt"), "1 2\n");
  test::write_file(dir.file("far.txt"), "99999999 1 1\n");
  ProcessResult r = tap_compare(dir, GetParam().args);
  EXPECT_EQ(r.exit_code, GetParam().exit_code);
  EXPECT_TRUE(r.err.starts_with(GetParam().err_start)) << r.err;
  // Nothing of a report may come out before the failure, not even when the list is what turns out
  // bad.
  EXPECT_EQ(r.out, "");
}

// Code 64 goes with a wrong command line, 2 with a file that cannot be used. The list cases
// compare the demo tape with itself, so only the list can be at fault.
INSTANTIATE_TEST_SUITE_P(
    Args, TapCompareBadUse,
    testing::Values(
        BadUse{"one_file",
               {"demo.tap"},
               64,
               "tap-compare: wants two TAP files, the source and the recording\nusage: "},
        BadUse{"unknown_option",
               {"--fast", "demo.tap", "demo.tap"},
               64,
               "tap-compare: unknown option --fast\n"},
        BadUse{"uncertain_without_file",
               {"demo.tap", "demo.tap", "--uncertain"},
               64,
               "tap-compare: --uncertain needs a file\n"},
        BadUse{"missing_source",
               {"none.tap", "demo.tap"},
               2,
               "tap-compare: none.tap: cannot open: No such file or directory\n"},
        BadUse{"cut_recording",
               {"demo.tap", "cut.tap"},
               2,
               "tap-compare: cut.tap: not a TAP file (the header is cut short)\n"},
        BadUse{"bad_list",
               {"--uncertain", "bad.txt", "demo.tap", "demo.tap"},
               2,
               "tap-compare: bad.txt:1: expected '<pulse index> <tape time in s> "
               "<uncertainty in TAP units>', not '1 2'\n"},
        BadUse{"list_beyond_the_recording",
               {"--uncertain", "far.txt", "demo.tap", "demo.tap"},
               2,
               "tap-compare: far.txt: pulse 99999999 of the uncertain list is beyond the "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::realtime
