// -p auto where the later passes start further into the tape than the first: the pulses
// before them were played by the first pass alone, and the run says so, through dubrec-sim.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_process.h"

namespace dubrec::test {
namespace {

constexpr const char* kOnePass = "were played by pass 1 only: ";

// The start times of the pulses of a -u list.
std::vector<double> listed_starts(const std::string& list) {
  std::vector<double> starts;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    unsigned long index = 0;
    double start = 0;
    if (!line.empty() && line[0] != '#' &&
        std::sscanf(line.c_str(), "%lu %lf", &index, &start) == 2)
      starts.push_back(start);
  }
  return starts;
}

struct EndsCase {
  const char* name;
  const char* pass_start_ms;  // how far into the tape the later passes may start
  bool one_pass_start;        // the run names a start that only pass 1 played
};

void PrintTo(const EndsCase& c, std::ostream* os) {
  *os << c.name;
}

class OnePassEnds : public testing::TestWithParam<EndsCase> {};

// Blind spots in every pass, so that -p auto takes several; the tape's first wave comes
// 0.2 s after PLAY, and the later passes start up to the given time into the tape.
TEST_P(OnePassEnds, TheStartThatOnlyTheFirstPassPlayedIsNamed) {
  const EndsCase& c = GetParam();
  TempDir dir;
  ProcessResult r = run_sim(dir,
                            {"--stalls", "20:400", "--seed", "1", "--lead-in-ms", "200",
                             "--pass-start-ms", c.pass_start_ms},
                            {"-p", "auto", "-u", "list.txt", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.out.find("Rewind the tape and press <PLAY> for pass 2"), std::string::npos) << r.out;
  std::string line = line_starting(r.out, "The first ");
  if (!c.one_pass_start) {
    EXPECT_EQ(r.out.find(kOnePass), std::string::npos) << r.out;
    return;
  }
  ASSERT_FALSE(line.empty()) << r.out;
  // After the merged line, as its note.
  EXPECT_LT(r.out.find("\nMerged: "), r.out.find(line)) << r.out;
  unsigned pulses = 0, uncertain = 0, minutes = 0;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(line.c_str(),
                        "The first %u pulses of the tape (up to %u:%lf, %u of them uncertain)",
                        &pulses, &minutes, &seconds, &uncertain),
            4)
      << line;
  EXPECT_NE(line.find(std::string(kOnePass) +
                      "the other passes started further into the tape, and a rewind to the very "
                      "start would reach them."),
            std::string::npos)
      << line;
  // A later pass started within the time given; the ROM tape's pulses there are some 2000 a
  // second.
  double until = minutes * 60 + seconds;
  EXPECT_GT(until, 0.2);
  EXPECT_LT(until, 3.0);
  EXPECT_GT(pulses, unsigned((until - 0.3) * 2000));
  // The uncertain ones among them are those of the list that start before the end of the
  // stretch (to its tenth of a second).
  unsigned before = 0, within_tenth = 0;
  for (double start : listed_starts(read_file(dir.file("list.txt")))) {
    if (start < until - 0.05) ++before;
    if (start < until + 0.05) ++within_tenth;
  }
  EXPECT_GE(uncertain, before);
  EXPECT_LE(uncertain, within_tenth);
  EXPECT_GT(uncertain, 0u);
}

INSTANTIATE_TEST_SUITE_P(PassStarts, OnePassEnds,
                         testing::Values(EndsCase{"later_passes_start_further_in", "3000", true},
                                         EndsCase{"every_pass_from_the_start", "0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
