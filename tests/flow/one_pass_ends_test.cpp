// The ends of a merge that only the first pass played, on passes of the demo tape that begin
// and end at different pulses of it, lined up and merged by the real merge.
#include "flow/one_pass_ends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/demo_tape.h"

namespace dubrec {
namespace {

constexpr uint32_t kC64Pal = 123156;

// Pulses `from` to `to` of the tape (TAP units), each certain and rounded as a capture would.
PassPulses pass_of(const std::vector<uint64_t>& cycles, size_t from, size_t to) {
  PassPulses pass;
  for (size_t i = from; i < to && i < cycles.size(); ++i) {
    PassPulse p;
    p.units = std::llround(double(cycles[i]) / 8);
    pass.push_back(p);
  }
  return pass;
}

struct EndsCase {
  const char* name;
  // The later passes: the tape pulse each begins with, and how many it leaves off at the end.
  std::vector<std::pair<size_t, size_t>> later;
  // What only the first pass played, its first and last pulse (the silences) left out.
  size_t start_pulses, end_pulses;
};

void PrintTo(const EndsCase& c, std::ostream* os) {
  *os << c.name;
}

class OnePassStretches : public testing::TestWithParam<EndsCase> {};

TEST_P(OnePassStretches, CountsWhatNoOtherPassPlayed) {
  const EndsCase& c = GetParam();
  const std::vector<uint64_t> tape = demo_tape().pulses;
  const size_t n = tape.size();
  std::vector<PassPulses> passes{pass_of(tape, 0, n)};
  for (auto [from, cut] : c.later)
    passes.push_back(pass_of(tape, from, n - cut));
  MergedPasses merged = merge_passes(passes);
  OnePassEnds ends = one_pass_ends(passes, merged, kC64Pal);
  // Within a pulse or two of where the passes begin and end: the line-up ties boundaries
  // where the pulses agree, the first and last of a pass included or not.
  EXPECT_NEAR(double(ends.start.pulses), double(c.start_pulses), 2);
  EXPECT_NEAR(double(ends.end.pulses), double(c.end_pulses), 2);
  EXPECT_EQ(ends.start.uncertain, 0u);
  std::string line = one_pass_ends_line(ends);
  EXPECT_EQ(line.find("The first ") == 0, c.start_pulses > 0) << line;
  EXPECT_EQ(line.find("ended before them") != std::string::npos, c.end_pulses > 0) << line;
  EXPECT_EQ(line.find("rewind to the very start") != std::string::npos, c.start_pulses > 0) << line;
  if (!line.empty()) {
    EXPECT_TRUE(line.ends_with(".\n")) << line;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Passes, OnePassStretches, testing::Values(
    EndsCase{"every_pass_the_whole_tape",        {{0, 0}},                  0,   0},
    EndsCase{"a_later_start",                    {{1000, 0}},               999, 0},
    EndsCase{"the_earliest_later_start_counts",  {{3000, 0}, {1000, 0}},    999, 0},
    EndsCase{"an_earlier_end",                   {{0, 2000}},               0,   1999},
    EndsCase{"the_latest_end_counts",            {{0, 2000}, {0, 500}},     0,   499},
    EndsCase{"one_starts_later_one_ends_sooner", {{1000, 0}, {0, 2000}},    0,   0},
    EndsCase{"a_later_start_and_an_earlier_end", {{1000, 2000}},            999, 1999}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace dubrec
