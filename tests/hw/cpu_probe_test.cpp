// The CPU probe: what its lanes see of each CPU's stalls, where it stops, and which CPU it
// picks; on simulated CPUs, and with real pinned threads.
#include "hw/cpu_probe.h"

#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include <filesystem>
#include <optional>

#include "hw/linux/probe_threads.h"
#include "hw/linux/timing_window.h"
#include "hw/sim/sim_cpus.h"

namespace dubrec {
namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000 * kUs;
constexpr uint64_t kUnitNs = 8120;  // one TAP unit at C64 PAL

// Three CPUs whose stalls make a capture blind 5%, 2% and 10% of the time: many short
// stalls, a few long ones, and stalls just over one TAP unit very often.
std::vector<SimCpu> three_cpus() {
  return {{1, 1 * kUs, 1 * kMs, 49 * kUs},
          {2, 1 * kUs, 10 * kMs, 199 * kUs},
          {3, 1 * kUs, 100 * kUs, 9 * kUs}};
}

struct Expected {
  int cpu;
  uint64_t spots;
  uint64_t long_spots;
  uint64_t longest;
};

TEST(CpuProbe, EachLaneSeesItsCpusStallsAndTheLeastBlindWins) {
  uint64_t now = 5 * kMs;
  SimCpus cpus(three_cpus(), [&] { return now; });
  CpuProbe probe(cpus);
  probe.start({1, 2, 3}, kUnitNs, 2000 * kMs);
  EXPECT_TRUE(probe.running());
  now += 3000 * kMs;  // the user takes longer than the probe looks
  probe.stop();
  EXPECT_FALSE(probe.running());
  ASSERT_EQ(probe.figures().size(), 3u);
  // A stall is a gap of the stall and one reading's time; one starts each period.
  for (auto [cpu, spots, long_spots, longest] :
       {Expected{1, 2000, 0, 50 * kUs}, Expected{2, 200, 200, 200 * kUs},
        Expected{3, 20000, 0, 10 * kUs}}) {
    const ProbeFigures& f = probe.figures()[size_t(cpu - 1)];
    EXPECT_EQ(f.cpu, cpu);
    // Up to its first reading at or past the end.
    EXPECT_GE(f.looked_ns, 2000 * kMs) << "CPU " << cpu;
    EXPECT_LE(f.looked_ns, 2000 * kMs + longest) << "CPU " << cpu;
    EXPECT_NEAR(double(f.blind_spots), double(spots), 1) << "CPU " << cpu;
    EXPECT_NEAR(double(f.long_spots), double(long_spots), 1) << "CPU " << cpu;
    EXPECT_EQ(f.longest_ns, longest) << "CPU " << cpu;
    EXPECT_EQ(f.blind_ns, f.blind_spots * longest) << "CPU " << cpu;
  }
  EXPECT_EQ(quietest_cpu(probe.figures()), 2);
}

TEST(CpuProbe, StopEndsTheLanesAtOnceAndAnUnusableCpuStaysEmpty) {
  uint64_t now = 0;
  std::vector<SimCpu> sim = three_cpus();
  sim[1].pinnable = false;
  SimCpus cpus(sim, [&] { return now; });
  CpuProbe probe(cpus);
  probe.start({1, 2, 3}, kUnitNs, 2000 * kMs);
  now = 500 * kMs;
  probe.stop();
  ASSERT_EQ(probe.figures().size(), 3u);
  EXPECT_NEAR(double(probe.figures()[0].looked_ns), double(500 * kMs), double(50 * kUs));
  EXPECT_EQ(probe.figures()[1].cpu, 2);
  EXPECT_EQ(probe.figures()[1].looked_ns, 0u) << "no lane could run on CPU 2";
  EXPECT_NEAR(double(probe.figures()[2].looked_ns), double(500 * kMs), double(10 * kUs));
  EXPECT_EQ(cpus.lanes_run(), 2);
  EXPECT_EQ(quietest_cpu(probe.figures()), 1);
}

struct PickCase {
  const char* what;
  std::vector<ProbeFigures> figures;
  int cpu;
};

class QuietestCpu : public testing::TestWithParam<PickCase> {};

TEST_P(QuietestCpu, FromTheLanesFigures) {
  EXPECT_EQ(quietest_cpu(GetParam().figures), GetParam().cpu) << GetParam().what;
}

// Figures as {cpu, looked, readings, spots, long spots, longest, blind}, in microseconds.
ProbeFigures lane(int cpu, uint64_t looked, uint64_t spots, uint64_t long_spots, uint64_t longest,
                  uint64_t blind) {
  return {cpu, looked * kUs, 1000, spots, long_spots, longest * kUs, blind * kUs};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, QuietestCpu, testing::Values(
    PickCase{"a CPU mostly taken by another task shows few, long gaps: it loses to many short ones",
             {lane(13, 2000000, 2433, 5, 3844, 45900), lane(14, 2000000, 136, 31, 68017, 1882262)}, 13},
    PickCase{"the share of the time looked counts, not the blind time alone",
             {lane(1, 2000000, 100, 0, 50, 4000), lane(2, 500000, 40, 0, 50, 1500)}, 1},
    PickCase{"the same share: fewer gaps over 100 us a second",
             {lane(1, 1000000, 10, 3, 300, 1000), lane(2, 2000000, 20, 4, 300, 2000)}, 2},
    PickCase{"the same share and long gaps: the shorter longest gap",
             {lane(1, 1000000, 10, 1, 400, 1000), lane(2, 1000000, 10, 1, 300, 1000)}, 2},
    PickCase{"all the same: the higher CPU",
             {lane(4, 1000000, 10, 0, 50, 500), lane(7, 1000000, 10, 0, 50, 500),
              lane(5, 1000000, 10, 0, 50, 500)}, 7},
    PickCase{"a lane that never ran is passed over, even with nothing against it",
             {lane(3, 0, 0, 0, 0, 0), lane(2, 1000000, 900, 9, 5000, 90000)}, 2},
    PickCase{"no lane ran", {lane(3, 0, 0, 0, 0, 0)}, -1},
    PickCase{"no lanes", {}, -1}));
// clang-format on

size_t threads_of_this_process() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// The threads once the kernel has caught up: a thread that was joined a moment ago can still
// be listed while it is taken down. Waits up to two seconds for `expected`.
size_t threads_settled_at(size_t expected) {
  size_t n = threads_of_this_process();
  for (int tries = 0; n != expected && tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = threads_of_this_process();
  }
  return n;
}

// Real threads on the CPUs this test may use: one per lane while the probe runs, none once
// it is stopped or gone, and every lane read the clock at least once.
TEST(PinnedProbeThreads, RunOneThreadPerCpuUntilTheProbeEnds) {
  std::vector<int> cpus = allowed_cpus_of_this_thread();
  if (cpus.size() > 4) cpus.resize(4);
  size_t before = threads_of_this_process();
  PinnedProbeThreads threads(raw_monotonic_clock());
  {
    CpuProbe probe(threads);
    probe.start(cpus, kUnitNs, 60000 * kMs);
    EXPECT_EQ(threads_of_this_process(), before + cpus.size());
    probe.stop();
    EXPECT_EQ(threads_settled_at(before), before);
    ASSERT_EQ(probe.figures().size(), cpus.size());
    for (const ProbeFigures& f : probe.figures()) {
      EXPECT_GE(f.readings, 1u) << "CPU " << f.cpu;
      EXPECT_GT(f.looked_ns, 0u) << "CPU " << f.cpu;
    }
    EXPECT_NE(quietest_cpu(probe.figures()), -1);
    probe.start(cpus, kUnitNs, 60000 * kMs);
  }
  EXPECT_EQ(threads_settled_at(before), before) << "a probe that goes ends its threads";
}

}  // namespace
}  // namespace dubrec
