// The CPU probe on the simulated PC with its virtual user: it starts as the program asks for
// PLAY and has ended when the timing window opens, cut short when PLAY comes fast, and it
// picks from what it saw either way.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture/recorder_start.h"
#include "hw/console.h"
#include "hw/cpu_probe.h"
#include "hw/sim/sim_cpus.h"
#include "sim/sim_world.h"

namespace dubrec {
namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000 * kUs;

struct PlayCase {
  const char* name;
  SimTime reaction;  // from the prompt to PLAY
  bool cut_short;
};

class ProbeAtPlay : public testing::TestWithParam<PlayCase> {};

TEST_P(ProbeAtPlay, RunsFromThePromptUntilTheWindowOpensAtTheLatest) {
  SimPc pc;
  StringConsole console;
  ConsoleSinkScope sink(console);
  MachineScope machine(pc);
  Scenario scenario;
  scenario.reaction = GetParam().reaction;
  SimWorld world(TapeSignal{{400, 500, 600}, 1000000, false}, scenario);
  world.attach(pc);
  // CPU 2 is blind 0.5% of the time, CPUs 1 and 3 5%.
  SimCpus cpus({{1, 1 * kUs, 1 * kMs, 49 * kUs},
                {2, 1 * kUs, 10 * kMs, 49 * kUs},
                {3, 1 * kUs, 1 * kMs, 49 * kUs}},
               [&pc] { return sim_to_ns(pc.now()); });
  CpuProbe probe(cpus);
  pc.probe_cpus_with(&probe, {1, 2, 3});

  prepare_recording(kDefaultSimPortBase, cable_lines(0));
  ASSERT_TRUE(world.play_pressed());
  SimTime prompt = *world.play_pressed() - GetParam().reaction;
  SimTime window = pc.now();
  EXPECT_TRUE(probe.running() || !GetParam().cut_short) << "still looking during the motor's wait";
  disable();
  EXPECT_FALSE(probe.running()) << "the lanes end before the capture starts";
  enable();

  uint64_t looked = std::min(sim_to_ns(window - prompt), kCpuProbeNs);
  EXPECT_EQ(looked < kCpuProbeNs, GetParam().cut_short);
  ASSERT_EQ(probe.figures().size(), 3u);
  for (const ProbeFigures& f : probe.figures()) {
    EXPECT_GE(f.looked_ns + 1, looked) << "CPU " << f.cpu;
    EXPECT_LE(f.looked_ns, looked + 50 * kUs) << "CPU " << f.cpu;
  }
  EXPECT_EQ(quietest_cpu(probe.figures()), 2);
  EXPECT_EQ(cpus.lanes_run(), 3);
}

INSTANTIATE_TEST_SUITE_P(Users, ProbeAtPlay,
                         testing::Values(PlayCase{"fast", sim_ms(10), true},
                                         PlayCase{"slow", sim_ms(3000), false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec
