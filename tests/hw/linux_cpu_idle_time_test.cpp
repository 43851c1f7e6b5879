// The idle time of one CPU from a /proc/stat text: its own line, not that of a CPU whose
// number starts with the same digits, and nothing from a line cut short.
#include "hw/linux/cpu_idle_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>

#include "hw/linux_fakes.h"

namespace dubrec {
namespace {

constexpr char kStat[] =
    "cpu  4381181 35420 483844 10119198 4834 0 3671 647 0 0\n"
    "cpu0 330779 4822 46601 618505 207 0 1195 33 0 0\n"
    "cpu1 417949 4786 36756 541572 102 0 616 31 0 0\n"
    "cpu13 1 2 3 40 5 6 7 8 0 0\n"
    "cpu2 9 9 9 7\n"
    "cpu3 9 9 9 x 1\n"
    "intr 114 0 9\n";

struct IdleCase {
  const char* name;
  int cpu;
  std::optional<uint64_t> ticks;  // idle + iowait
};

void PrintTo(const IdleCase& c, std::ostream* os) {
  *os << c.name;
}

class CpuIdleTicks : public testing::TestWithParam<IdleCase> {};

TEST_P(CpuIdleTicks, AreTheIdleAndIowaitOfTheCpusOwnLine) {
  EXPECT_EQ(idle_ticks_in(kStat, sizeof kStat - 1, GetParam().cpu), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Lines, CpuIdleTicks,
                         testing::Values(IdleCase{"the_first_cpu", 0, 618505 + 207},
                                         IdleCase{"cpu_1_not_cpu_13", 1, 541572 + 102},
                                         IdleCase{"cpu_13", 13, 40 + 5},
                                         IdleCase{"a_line_cut_short", 2, std::nullopt},
                                         IdleCase{"a_field_that_is_no_number", 3, std::nullopt},
                                         IdleCase{"a_cpu_without_a_line", 7, std::nullopt},
                                         IdleCase{"no_cpu", -1, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is read again at each reading, through the descriptor opened at the start.
TEST(CpuIdleTime, ReadsTheFileAnewEachTimeAndNothingWithoutIt) {
  test::TempDir root;
  test::put_file(root, "/proc/stat", "cpu0 1 2 3 100 0 0 0 0 0 0\n");
  CpuIdleTime idle(root.path() + "/proc/stat");
  long tick_ns = 1000000000 / sysconf(_SC_CLK_TCK);
  EXPECT_EQ(idle.idle_ns(0), 100 * uint64_t(tick_ns));
  {
    std::ofstream rewrite(root.path() + "/proc/stat", std::ios::trunc);
    rewrite << "cpu0 1 2 3 250 10 0 0 0 0 0\n";
  }
  EXPECT_EQ(idle.idle_ns(0), 260 * uint64_t(tick_ns));
  EXPECT_EQ(idle.idle_ns(1), std::nullopt);
  CpuIdleTime missing(root.path() + "/proc/none");
  EXPECT_EQ(missing.idle_ns(0), std::nullopt);
}

}  // namespace
}  // namespace dubrec
