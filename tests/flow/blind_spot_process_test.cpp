// What the whole program says about blind spots: nothing on a PC that never looks away,
// the uncertain pulses where it does (and their list with -u), and the dry run.
#include <gtest/gtest.h>

#include <regex>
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
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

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
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex("Timing: ([0-9]+) pulses may be off by more than one TAP unit, by up to "
                 "([0-9]+), where the PC looked away from the port: at [0-9]:[0-9][0-9]\\.[0-9]")))
      << r.out;
  std::vector<std::string> lines = list_lines(read_file(dir.file("spots.txt")));
  EXPECT_EQ(lines.size(), std::stoul(m[1]));
  EXPECT_GT(lines.size(), 10u);

  TapReadResult tap = read_tap_file(dir.file("out.TAP"));
  ASSERT_TRUE(tap.tap) << tap.error;
  unsigned previous = 0, worst = 0;
  for (const std::string& line : lines) {
    unsigned index = 0, units = 0;
    double seconds = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %lf %u", &index, &seconds, &units), 3) << line;
    EXPECT_LT(index, tap.tap->pulses.size());
    EXPECT_GE(index, previous);
    EXPECT_GE(seconds, 0);
    EXPECT_GT(units, 1u);
    previous = index;
    worst = std::max(worst, units);
  }
  EXPECT_EQ(worst, std::stoul(m[2]));

  // The same seed, the same blind spots.
  TempDir again;
  run_sim(again, sim, {"-u", "spots.txt", "out"});
  EXPECT_EQ(read_file(again.file("spots.txt")), read_file(dir.file("spots.txt")));
}

TEST(BlindSpotReport, ListThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--stalls", "5"}, {"-u", "/dev/full", "out"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "Couldn't write the list of uncertain pulses /dev/full!\n");
  // The recording itself is whole.
  EXPECT_TRUE(read_tap_file(dir.file("out.TAP")).tap);
}

struct DryCase {
  const char* name;
  std::vector<std::string> sim_args;
  const char* port_line;
};

class DryRun : public testing::TestWithParam<DryCase> {};

TEST_P(DryRun, MeasuresWithoutATapeAndWritesNothing) {
  TempDir dir;
  std::vector<std::string> sim = GetParam().sim_args;
  sim.insert(sim.end(), {"--stalls", "200:250"});
  ProcessResult r = run_sim(dir, sim, {"-d", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(GetParam().port_line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Dry run: 2 s of capture passes without a tape (Ctrl-C ends it)...\n"),
            std::string::npos)
      << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex("Dry run: 2\\.0 s of capture passes, ([0-9]+) blind spots over one TAP unit "
                 "\\(8\\.1 us\\), ([0-9]+) over 100 us, the longest ([0-9]+) us\\.\n")))
      << r.out;
  // 200 stalls a second of up to 250 us, and a few passes look back over two of them.
  EXPECT_GE(std::stoul(m[1]), 300u);
  EXPECT_LE(std::stoul(m[3]), 2 * 250u + 10);
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("Expected on a tape in the standard format: about [0-9.]+% of the pulses "
                        "uncertain, [0-9]+ in each minute of tape\\.\n")))
      << r.out;
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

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
