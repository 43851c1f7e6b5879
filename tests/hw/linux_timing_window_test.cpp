#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "hw/linux/scheduling_facts.h"
#include "hw/linux/timing_report.h"
#include "hw/linux/timing_window.h"
#include "hw/linux/window_plan.h"
#include "hw/linux_fakes.h"
#include "support/hex_dump.h"

namespace dubrec {
namespace {

using test::put_file;
using test::TempDir;

// A malformed list gives no CPUs at all, not the part that could be read: "1,,2" yields {} rather
// than {1, 2}. A backward range (4-2) and one with far too high a number (0-99999) count as
// malformed as well, while a missing newline does not.
struct CpuListCase {
  std::string text;
  std::vector<int> cpus;
};

class CpuList : public testing::TestWithParam<CpuListCase> {};

TEST_P(CpuList, ParsesTheKernelsLists) {
  EXPECT_EQ(parse_cpu_list(GetParam().text), GetParam().cpus) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, CpuList,
                         testing::Values(CpuListCase{"\n", {}}, CpuListCase{"3\n", {3}},
                                         CpuListCase{"2-4,7\n", {2, 3, 4, 7}},
                                         CpuListCase{"1,3-3", {1, 3}}, CpuListCase{"4-2\n", {}},
                                         CpuListCase{"a-b\n", {}}, CpuListCase{"1,,2", {}},
                                         CpuListCase{"-1", {}}, CpuListCase{"0-99999", {}}));

struct PlanCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<int> allowed;
  int cpu;
  bool isolated;
  int fallback;
  bool give_way;  // SCHED_FIFO is always asked for; a loop that never sleeps only here
  bool throttled;
  double share = 0.1;  // of the CPU left to others
};

class TimingWindowPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(TimingWindowPlan, FromTheKernelsSettings) {
  const PlanCase& c = GetParam();
  TempDir root;
  for (const auto& [path, content] : c.files)
    put_file(root, path, content);
  WindowPlan plan = plan_timing_window(read_scheduling_facts(root.path()), c.allowed);
  EXPECT_EQ(plan.cpu, c.cpu) << c.what;
  EXPECT_EQ(plan.cpu_isolated, c.isolated) << c.what;
  EXPECT_EQ(plan.fallback_cpu, c.fallback) << c.what;
  EXPECT_TRUE(plan.fifo) << c.what;
  EXPECT_EQ(plan.give_way, c.give_way) << c.what;
  EXPECT_EQ(plan.rt_throttled, c.throttled) << c.what;
  EXPECT_NEAR(plan.share, c.share, 1e-9) << c.what;
}

// Real-time threads may run for this long in each period: 950000 of 1000000 us leaves a gap, so it
// counts as throttled. A runtime of -1, or one equal to the period, leaves no gap.
const std::string kRuntime = "/proc/sys/kernel/sched_rt_runtime_us";
const std::string kPeriod = "/proc/sys/kernel/sched_rt_period_us";
const std::string kIsolated = "/sys/devices/system/cpu/isolated";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TimingWindowPlan, testing::Values(
    PlanCase{"kernel defaults: throttled, nothing isolated: giving way",
             {{kRuntime, "950000\n"}, {kPeriod, "1000000\n"}, {kIsolated, "\n"}},
             {0, 1, 2, 3}, 3, false, -1, true, true},
    PlanCase{"throttling off but no isolated CPU: giving way on a shared CPU",
             {{kRuntime, "-1\n"}, {kPeriod, "1000000\n"}, {kIsolated, "\n"}},
             {0, 1, 2, 3}, 3, false, -1, true, false},
    PlanCase{"isolated CPU, throttled: giving way there",
             {{kRuntime, "950000\n"}, {kPeriod, "1000000\n"}, {kIsolated, "2-3\n"}},
             {0, 1}, 2, true, 1, true, true},
    PlanCase{"isolated CPU and throttling off: the loop that never sleeps",
             {{kRuntime, "-1\n"}, {kPeriod, "1000000\n"}, {kIsolated, "3\n"}},
             {0, 1, 2}, 3, true, 2, false, false},
    PlanCase{"runtime equal to the period throttles nothing",
             {{kRuntime, "1000000\n"}, {kPeriod, "1000000\n"}, {kIsolated, "3\n"}},
             {0, 1, 2}, 3, true, 2, false, false},
    PlanCase{"an isolated CPU the thread was given with taskset comes first",
             {{kRuntime, "-1\n"}, {kIsolated, "2-3\n"}},
             {3}, 3, true, -1, false, false},
    PlanCase{"unreadable or malformed files: the safe side",
             {{kRuntime, "minus one\n"}, {kIsolated, "x\n"}},
             {0, 5}, 5, false, -1, true, true},
    PlanCase{"no files at all", {}, {0}, 0, false, -1, true, true},
    PlanCase{"no CPU mask", {}, {}, -1, false, -1, true, true},
    PlanCase{"throttled to 80%: twice the 20% it would take",
             {{kRuntime, "800000\n"}, {kPeriod, "1000000\n"}},
             {0}, 0, false, -1, true, true, 0.4},
    PlanCase{"throttled to 30%: half the CPU at most",
             {{kRuntime, "300000\n"}, {kPeriod, "1000000\n"}},
             {0}, 0, false, -1, true, true, 0.5}));
// clang-format on

// Of the isolated CPUs, one that the port's interrupt does not reach comes first.
TEST(TimingWindowPlan, AnIsolatedCpuOffThePortsInterruptComesFirst) {
  SchedulingFacts facts;
  facts.isolated_cpus = {2, 3};
  // IRQ 7 reaches CPU 2, so 3 is taken although 2 comes first. When both are reached, or the port
  // has no interrupt, there is nothing to tell them apart and the first one, 2, is taken again.
  EXPECT_EQ(plan_timing_window(facts, {0, 1, 2, 3}, {}, PortInterrupt{7, {2}}).cpu, 3);
  EXPECT_EQ(plan_timing_window(facts, {0, 1, 2, 3}, {}, PortInterrupt{7, {2, 3}}).cpu, 2);
  EXPECT_EQ(plan_timing_window(facts, {0, 1, 2, 3}, {}, PortInterrupt{}).cpu, 2);
}

int nice_of_this_thread() {
  errno = 0;
  // On Linux the nice value belongs to the thread, so the thread's own id is given here.
  return getpriority(PRIO_PROCESS, id_t(gettid()));
}

int policy_of_this_thread() {
  // Stays -1 if the call fails, which equals neither SCHED_OTHER nor SCHED_FIFO, so a failed query
  // cannot pass for an expected policy.
  int policy = -1;
  sched_param param;
  pthread_getschedparam(pthread_self(), &policy, &param);
  return policy;
}

struct ThreadState {
  std::vector<int> cpus;
  int nice;
  int policy;
  // Compares all three members, so one check after closing covers CPU mask, nice value and policy
  // together.
  bool operator==(const ThreadState&) const = default;
};

ThreadState state_of_this_thread() {
  return {allowed_cpus_of_this_thread(), nice_of_this_thread(), policy_of_this_thread()};
}

// Looks through the links in /proc/self/fd, which cover the whole process and not just one thread.
// They hold absolute, resolved names, so `path` must be given in that form. If the folder cannot
// be read, the loop has no entries and the answer is false.
bool holds_file_open(const std::string& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  return false;
}

// The window on a real thread: whatever the system grants shows on the thread while the
// window is open, and the thread is as before once it is closed.
TEST(TimingWindow, SetsUpTheThreadAndPutsItBack) {
  TempDir root;
  put_file(root, "/dev/cpu_dma_latency", "");
  std::string device = root.path() + "/dev/cpu_dma_latency";
  for (bool fifo : {false, true}) {
    std::thread([&] {
      ThreadState before = state_of_this_thread();
      WindowPlan plan;
      plan.cpu = before.cpus.front();
      plan.cpu_isolated = fifo;  // as if isolated, to let the plan ask for SCHED_FIFO
      plan.fifo = fifo;
      plan.give_way = false;  // the loop that never sleeps, on that isolated CPU
      TimingWindow window(device);
      window.open(plan);
      const WindowOutcome& got = window.outcome();
      EXPECT_EQ(got.cpu, plan.cpu) << "pinning needs no privilege";
      EXPECT_EQ(allowed_cpus_of_this_thread(), std::vector<int>{plan.cpu});
      EXPECT_EQ(policy_of_this_thread(), got.fifo ? SCHED_FIFO : SCHED_OTHER);
      EXPECT_EQ(nice_of_this_thread(), got.nice ? -20 : before.nice);
      if (!fifo) {
        EXPECT_FALSE(got.fifo);
      }
      EXPECT_FALSE(got.giving_way);
      EXPECT_TRUE(got.dma_latency);
      EXPECT_TRUE(holds_file_open(device));
      window.close();
      EXPECT_EQ(state_of_this_thread(), before);
      EXPECT_FALSE(holds_file_open(device));
    }).join();
  }
  // The latency request is a binary 32-bit zero.
  EXPECT_EQ(test::hex_dump(test::read_file(device)), test::hex_dump(std::string(4, '\0')));
}

// SCHED_FIFO on a CPU that is not isolated, or on the fallback of one: the capture gives
// way. Where the rights are missing, it runs at nice -20 (or as it was) and does not.
TEST(TimingWindow, RealTimePriorityOnASharedCpuGivesWay) {
  TempDir root;
  for (bool isolated_cpu_had : {false, true}) {
    std::thread([&] {
      ThreadState before = state_of_this_thread();
      WindowPlan plan;
      plan.cpu = isolated_cpu_had ? before.cpus.front() : CPU_SETSIZE + 1;
      plan.cpu_isolated = true;
      plan.fallback_cpu = before.cpus.back();
      plan.give_way = false;
      TimingWindow window(root.path() + "/dev/cpu_dma_latency");
      window.open(plan);
      const WindowOutcome& got = window.outcome();
      EXPECT_EQ(got.cpu_isolated, isolated_cpu_had);
      EXPECT_EQ(policy_of_this_thread(), got.fifo ? SCHED_FIFO : SCHED_OTHER);
      EXPECT_EQ(got.giving_way, got.fifo && !isolated_cpu_had);
      window.close();
      EXPECT_EQ(state_of_this_thread(), before);
    }).join();
  }
}

// On a shared CPU the capture starts at nice -20, takes SCHED_FIFO when another task comes,
// and goes back to nice -20 when it has gone, as often as that happens. The thread is as
// before once the window is closed, whichever it was at.
TEST(TimingWindow, OnASharedCpuSchedFifoComesAndGoesWithTheOtherTasks) {
  TempDir root;
  for (int changes : {0, 1, 3}) {
    std::thread([&] {
      ThreadState before = state_of_this_thread();
      WindowPlan plan;
      plan.cpu = before.cpus.back();
      TimingWindow window(root.path() + "/dev/cpu_dma_latency");
      window.open(plan);
      const WindowOutcome& got = window.outcome();
      EXPECT_FALSE(got.fifo);
      EXPECT_FALSE(got.giving_way);
      EXPECT_EQ(policy_of_this_thread(), SCHED_OTHER);
      EXPECT_EQ(nice_of_this_thread(), got.nice ? -20 : before.nice);
      bool allowed = got.fifo_on_demand;
      for (int change = 0; change < changes; ++change) {
        bool to_fifo = change % 2 == 0;
        EXPECT_EQ(to_fifo ? window.take_fifo() : window.drop_fifo(), allowed);
        EXPECT_EQ(policy_of_this_thread(), allowed && to_fifo ? SCHED_FIFO : SCHED_OTHER);
        EXPECT_EQ(got.giving_way, allowed && to_fifo);
        EXPECT_EQ(nice_of_this_thread(), got.nice ? -20 : before.nice);
      }
      window.close();
      EXPECT_EQ(state_of_this_thread(), before);
    }).join();
  }
}

TEST(TimingWindow, MissingPiecesAreLeftOut) {
  TempDir root;
  std::thread([&] {
    ThreadState before = state_of_this_thread();
    WindowPlan plan;
    // Beyond what a cpu_set_t can hold, so pinning fails on every machine and the window has to
    // turn to the fallback CPU.
    plan.cpu = CPU_SETSIZE + 1;  // cannot be had
    plan.fallback_cpu = before.cpus.back();
    TimingWindow window(root.path() + "/dev/cpu_dma_latency");
    window.open(plan);
    EXPECT_EQ(window.outcome().cpu, before.cpus.back());
    EXPECT_FALSE(window.outcome().dma_latency);
    // Nothing put a device file here, and the window must not create one: a plain file under that
    // name would look like a latency request that holds.
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/dev/cpu_dma_latency"));
    window.close();
    EXPECT_EQ(state_of_this_thread(), before);
  }).join();
}

struct SetupCase {
  const char* what;
  // Built with summary() from independent parts, so plan and outcome may disagree, as they do when
  // the system grants less than was planned.
  TimingSummary summary;
  std::string text;
};

class TimingSetup : public testing::TestWithParam<SetupCase> {};

// CPU, priority and latency are worded from what was granted. In the last row the plan chose CPU 3
// after a probe but the outcome is -1, so the text says "not pinned to a CPU" and drops the
// probe's reasons. Throttling is mentioned only once the CPU is isolated, as SCHED_FIFO is out of
// reach before that.
TEST_P(TimingSetup, SaysWhatHeldAndWhatToDo) {
  EXPECT_EQ(timing_setup_lines(GetParam().summary), GetParam().text) << GetParam().what;
}

WindowPlan throttled() {
  // A plan as it starts out counts as throttled, the same cautious assumption as for missing
  // kernel files.
  return WindowPlan{};
}
WindowPlan unthrottled() {
  WindowPlan p;
  p.rt_throttled = false;
  return p;
}
// Chosen among `candidates` CPUs by a probe that saw all of them; `interrupts` on each.
WindowPlan probed(int cpu, int candidates, uint64_t interrupts) {
  // The chosen CPU comes last among the candidates and the others are numbered from 20 up, so they
  // cannot coincide with it. probed(5, 2, 70) gives the candidates {20, 5}, with CPU 0 left out
  // for its 4566 interrupts.
  WindowPlan p;
  p.cpu = cpu;
  p.choice.interrupts_known = true;
  for (int c = 0; c < candidates; ++c)
    p.choice.candidates.push_back(c == candidates - 1 ? cpu : 20 + c);
  p.choice.left_out = {{0, interrupts + 4496}};
  // Decides the wording: 0 gives "no device interrupts", while 70 gives "fewest device interrupts"
  // and adds the advice to move them off a CPU.
  p.choice.fewest_interrupts = interrupts;
  p.choice.probed = candidates;
  p.choice.cpu = cpu;
  return p;
}

// The same, with the port's IRQ 7 on `irq_cpu`.
WindowPlan with_port_irq(WindowPlan p, int irq_cpu) {
  // The text compares this CPU with the one in the outcome: IRQ on 0 and capture on 3 is only
  // reported, but with both on 3 the advice says how to separate them.
  p.choice.port_irq = {7, {irq_cpu}};
  return p;
}

WindowRights root() {
  // The members are root, sys_nice, ipc_lock and the words that tell how to grant capabilities.
  // Root holds everything, so its advice never includes those words or "needs root".
  return {true, true, true, test::kFakeGrant};
}
WindowRights user(bool sys_nice, bool ipc_lock) {
  return {false, sys_nice, ipc_lock, test::kFakeGrant};
}

// The rows write the outcome by position: CPU, isolated, SCHED_FIFO, nice -20, latency held. For
// example {3, false, false, true, false} reads as "CPU 3, nice -20, ... cpu_dma_latency not held".
TimingSummary summary(WindowPlan plan, WindowOutcome outcome, bool locked, WindowRights rights) {
  TimingSummary s;
  s.plan = plan;
  s.outcome = outcome;
  s.buffer_locked = locked;
  s.rights = std::move(rights);
  return s;
}

// Armed to give way once another task wanted the CPU; one came `after_s` into the capture
// (negative: none came).
TimingSummary on_demand(TimingSummary s, double after_s) {
  s.give_way.on_demand = true;
  s.give_way.others_came = after_s >= 0;
  s.give_way.others_came_after = after_s >= 0 ? uint64_t(after_s * 1e9) : 0;
  return s;
}

// Expected only when a missing capability explains what was refused. If the buffer lock fails
// although CAP_IPC_LOCK is held, this advice has to stay away, as it would not help.
const std::string kGiveCapabilities = "give dubrec its capabilities (" + test::kFakeGrant + ")";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TimingSetup, testing::Values(
    SetupCase{"an ordinary user without capabilities on a shared CPU",
               summary(throttled(), {3, false, false, false, false}, true, user(false, false)),
               "Timing set-up: CPU 3, normal priority, capture buffer locked, cpu_dma_latency not held.\n"
               "For better timing: " + kGiveCapabilities + "; cpu_dma_latency needs root; isolate a CPU "
               "for it (kernel parameter isolcpus=N).\n"},
    SetupCase{"an ordinary user with the capabilities",
               summary(throttled(), {3, false, false, true, false}, true, user(true, true)),
               "Timing set-up: CPU 3, nice -20, capture buffer locked, cpu_dma_latency not held.\n"
               "For better timing: cpu_dma_latency needs root; isolate a CPU for it (kernel parameter "
               "isolcpus=N).\n"},
    SetupCase{"the lock refused for want of CAP_IPC_LOCK",
               summary(throttled(), {-1, false, false, true, true}, false, user(true, false)),
               "Timing set-up: not pinned to a CPU, nice -20, capture buffer not locked, cpu_dma_latency "
               "held at 0.\n"
               "For better timing: " + kGiveCapabilities + "; isolate a CPU for it (kernel parameter "
               "isolcpus=N).\n"},
    SetupCase{"the lock refused although CAP_IPC_LOCK was held: no capability helps",
               summary(throttled(), {3, false, false, true, false}, false, user(true, true)),
               "Timing set-up: CPU 3, nice -20, capture buffer not locked, cpu_dma_latency not held.\n"
               "For better timing: cpu_dma_latency needs root; isolate a CPU for it (kernel parameter "
               "isolcpus=N).\n"},
    SetupCase{"root on a PC without cpu_dma_latency",
               summary(throttled(), {3, false, false, true, false}, true, root()),
               "Timing set-up: CPU 3, nice -20, capture buffer locked, cpu_dma_latency not held.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N).\n"},
    SetupCase{"root on an isolated CPU with throttling on",
               summary(throttled(), {2, true, false, true, true}, true, root()),
               "Timing set-up: CPU 2 (isolated), nice -20, capture buffer locked, cpu_dma_latency held at 0.\n"
               "For better timing: turn off real-time throttling (sysctl kernel.sched_rt_runtime_us=-1).\n"},
    SetupCase{"everything in place",
               summary(unthrottled(), {2, true, true, false, true}, true, root()),
               "Timing set-up: CPU 2 (isolated), SCHED_FIFO, capture buffer locked, cpu_dma_latency held at 0.\n"
               "Nothing more can be set from here: the blind spots came from interrupts, firmware or "
               "other real-time work.\n"},
    SetupCase{"root on a shared CPU: real-time priority, giving way",
               summary(throttled(), {3, false, true, false, true, true}, true, root()),
               "Timing set-up: CPU 3, SCHED_FIFO, giving way between edges, capture buffer locked, "
               "cpu_dma_latency held at 0.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N).\n"},
    SetupCase{"root on a shared CPU that no other task wanted",
               on_demand(summary(throttled(), {3, false, false, true, true, false, true}, true, root()), -1),
               "Timing set-up: CPU 3, nice -20 (no other task wanted the CPU; SCHED_FIFO, giving way "
               "between edges, was ready for one), capture buffer locked, cpu_dma_latency held at 0.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N).\n"},
    SetupCase{"an ordinary user with the capabilities on a CPU another task came to",
               on_demand(summary(throttled(), {3, false, true, true, false, true, true}, true, user(true, true)), 1.25),
               "Timing set-up: CPU 3, nice -20 for the first 1.2 s, then SCHED_FIFO, giving way between "
               "edges: another task wanted the CPU, capture buffer locked, cpu_dma_latency not held.\n"
               "For better timing: cpu_dma_latency needs root; isolate a CPU for it (kernel parameter "
               "isolcpus=N).\n"},
    SetupCase{"SCHED_FIFO by an rtprio limit, without CAP_SYS_NICE: no hint for it",
               on_demand(summary(throttled(), {3, false, false, true, false, false, true}, true, user(false, true)), -1),
               "Timing set-up: CPU 3, nice -20 (no other task wanted the CPU; SCHED_FIFO, giving way "
               "between edges, was ready for one), capture buffer locked, cpu_dma_latency not held.\n"
               "For better timing: cpu_dma_latency needs root; isolate a CPU for it (kernel parameter "
               "isolcpus=N).\n"},
    SetupCase{"nice -20 by a limit, without CAP_SYS_NICE: how to get SCHED_FIFO",
               summary(throttled(), {3, false, false, true, false}, true, user(false, true)),
               "Timing set-up: CPU 3, nice -20, capture buffer locked, cpu_dma_latency not held.\n"
               "For better timing: for SCHED_FIFO give dubrec CAP_SYS_NICE (" + test::kFakeGrant +
               ") or a real-time priority limit (rtprio in /etc/security/limits.conf); "
               "cpu_dma_latency needs root; isolate a CPU for it (kernel parameter isolcpus=N).\n"},
    SetupCase{"a probe chose among the CPUs without device interrupts",
               summary(probed(3, 12, 0), {3, false, false, true, true}, true, root()),
               "Timing set-up: CPU 3 (no device interrupts, quietest of 12 probed), nice -20, capture "
               "buffer locked, cpu_dma_latency held at 0.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N).\n"},
    SetupCase{"every CPU takes device interrupts",
               summary(probed(5, 2, 70), {5, false, false, true, true}, true, root()),
               "Timing set-up: CPU 5 (fewest device interrupts, quietest of 2 probed), nice -20, "
               "capture buffer locked, cpu_dma_latency held at 0.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N); move the "
               "device interrupts off a CPU (/proc/irq/N/smp_affinity_list).\n"},
    SetupCase{"the port's interrupt kept off the capture",
               summary(with_port_irq(probed(3, 12, 0), 0), {3, false, false, true, true}, true, root()),
               "Timing set-up: CPU 3 (no device interrupts, quietest of 12 probed), nice -20, capture "
               "buffer locked, cpu_dma_latency held at 0; the port's IRQ 7 is served by CPU 0: not used.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N).\n"},
    SetupCase{"the port's interrupt on the capture's only CPU",
               summary(with_port_irq(throttled(), 3), {3, false, false, true, true}, true, root()),
               "Timing set-up: CPU 3, nice -20, capture buffer locked, cpu_dma_latency held at 0; the "
               "port's IRQ 7 is served by CPU 3, the capture's own.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N); take the port's "
               "IRQ 7 off the capture's CPU (/proc/irq/7/smp_affinity_list), or load parport_pc with "
               "irq=none.\n"},
    SetupCase{"the plan's CPU could not be had: no reason for another",
               summary(probed(3, 12, 0), {-1, false, false, true, true}, true, root()),
               "Timing set-up: not pinned to a CPU, nice -20, capture buffer locked, cpu_dma_latency "
               "held at 0.\n"
               "For better timing: isolate a CPU for it (kernel parameter isolcpus=N).\n"}));
// clang-format on

}  // namespace
}  // namespace dubrec
