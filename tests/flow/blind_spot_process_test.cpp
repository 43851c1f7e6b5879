// What the whole program says about blind spots: nothing on a PC that never looks away,
// the uncertain pulses where it does (and their list with -u), and the dry run.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

// The data lines of a list written by -u.
std::vector<std::string> list_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a newline still counts. Blank lines and those starting with # are dropped,
  // so the size of the result can be held against the count in the report.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// No --stalls is passed here, so the list is asked for with -u but must hold no data lines.
TEST(BlindSpotReport, NothingToSayWhereThePcNeverLooksAway) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {}, {"-u", "spots.txt", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Timing"), std::string::npos) << r.out;
  EXPECT_TRUE(list_lines(read_file(dir.file("spots.txt"))).empty());
}

TEST(BlindSpotReport, CountsListsAndPlacesTheUncertainPulses) {
  TempDir dir;
  std::vector<std::string> sim{"--stalls", "10:300", "--seed", "7"};
  ProcessResult r = run_sim(dir, sim, {"-u", "spots.txt", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string timing = line_starting(r.out, "Timing: ");
  // The seconds start at 99, a value the range check below rejects, so only a parsed figure can
  // pass it.
  unsigned count = 0, up_to = 0, minutes = 9, seconds = 99, tenths = 9;
  // sscanf returns how many fields it filled, so 5 means the wording matched up to the tenths of
  // the first place named. Anything after that is left unchecked.
  ASSERT_EQ(std::sscanf(timing.c_str(),
                        "Timing: %u pulses may be off by more than one TAP unit, by up to %u, "
                        "where the PC looked away from the port: at %u:%u.%u",
                        &count, &up_to, &minutes, &seconds, &tenths),
            5)
      << r.out;
  EXPECT_LT(seconds, 60u);
  std::vector<std::string> lines = list_lines(read_file(dir.file("spots.txt")));
  // The summary and the list must agree on the number of pulses. The minimum below also keeps the
  // loop over the lines from passing on an empty list.
  EXPECT_EQ(lines.size(), count);
  EXPECT_GT(lines.size(), 10u);

  TapReadResult tap = read_tap_file(dir.file("out.TAP"));
  ASSERT_TRUE(tap.tap) << tap.error;
  unsigned previous = 0, worst = 0;
  for (const std::string& line : lines) {
    unsigned index = 0, units = 0;
    double seconds = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %lf %u", &index, &seconds, &units), 3) << line;
    EXPECT_LT(index, tap.tap->pulses.size());
    // Equal indexes are allowed, so the list has to be in tape order but may name a pulse twice.
    EXPECT_GE(index, previous);
    EXPECT_GE(seconds, 0);
    // The summary speaks of more than one TAP unit, so a line with 0 or 1 would contradict it.
    EXPECT_GT(units, 1u);
    previous = index;
    worst = std::max(worst, units);
  }
  // The "up to" figure is the largest in the list: lines with 2, 5 and 3 units would need a
  // summary of 5.
  EXPECT_EQ(worst, up_to);

  // The same seed, the same blind spots.
  TempDir again;
  // A second directory keeps the first list intact for the comparison.
  run_sim(again, sim, {"-u", "spots.txt", "out"});
  EXPECT_EQ(read_file(again.file("spots.txt")), read_file(dir.file("spots.txt")));
}

TEST(BlindSpotReport, ListThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  // On Linux /dev/full can be opened, but writes to it fail for lack of space, so the error arises
  // while writing and not on opening.
  ProcessResult r = run_sim(dir, {"--stalls", "5"}, {"-u", "/dev/full", "out"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "Couldn't write the list of uncertain pulses /dev/full!\n");
  // The recording itself is whole.
  EXPECT_TRUE(read_tap_file(dir.file("out.TAP")).tap);
}

// One setup of the simulated PC and the line about the port that it must produce; the other
// expectations are shared by the cases.
struct DryCase {
  const char* name;
  std::vector<std::string> sim_args;
  const char* port_line;
};

class DryRun : public testing::TestWithParam<DryCase> {};

TEST_P(DryRun, MeasuresWithoutATapeAndWritesNothing) {
  TempDir dir;
  std::vector<std::string> sim = GetParam().sim_args;
  // At 200 stalls a second, the 2 s run meets about 400, which leaves a margin above the 300 spots
  // required below.
  sim.insert(sim.end(), {"--stalls", "200:250"});
  ProcessResult r = run_sim(dir, sim, {"-d", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(GetParam().port_line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Dry run: 2 s of capture passes without a tape (Ctrl-C ends it)...\n"),
            std::string::npos)
      << r.out;
  std::string figures = line_starting(r.out, "Dry run: 2.0 s");
  unsigned spots = 0, long_spots = 0, longest = 0;
  char end = 0;
  // The closing %c is there because sscanf doesn't report a mismatch in literal text after its
  // last field. Reading the full stop as a field proves that "us" came before it.
  ASSERT_EQ(std::sscanf(figures.c_str(),
                        "Dry run: 2.0 s of capture passes, %u blind spots over one TAP unit (8.1 "
                        "us), %u over 100 us, the longest %u us%c",
                        &spots, &long_spots, &longest, &end),
            4)
      << r.out;
  EXPECT_EQ(end, '.');
  // 200 stalls a second of up to 250 us, and a few passes look back over two of them.
  EXPECT_GE(spots, 300u);
  // The limit is 510 us: two stalls of 250 us seen in one pass, plus 10 us of slack.
  EXPECT_LE(longest, 2 * 250u + 10);
  // A share of -1 can't pass the check for more than 0. The figure per minute only has to be
  // present.
  double share = -1;
  unsigned per_minute = 0;
  std::string expected = line_starting(r.out, "Expected");
  ASSERT_EQ(std::sscanf(expected.c_str(),
                        "Expected on a tape in the standard format: about %lf%% of the pulses "
                        "uncertain, %u in each minute of tape.",
                        &share, &per_minute),
            2)
      << r.out;
  EXPECT_GT(share, 0);
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Ports, DryRun,
    testing::Values(DryCase{"with_the_port", {}, "Using port LPT1 at 0378\n"},
                    DryCase{"without_a_port",
                            {"--no-lpt", "1"},
                            "LPT1 doesn't exist on your machine: the dry run reads the timer "
                            "alone, which leaves out the time of the port reads.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
