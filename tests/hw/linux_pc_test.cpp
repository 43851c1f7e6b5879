#include "hw/linux/linux_pc.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "base/exit_error.h"
#include "capture/recorder_start.h"
#include "flow/run.h"
#include "hw/console.h"
#include "hw/linux/timing_window.h"
#include "hw/linux_fakes.h"
#include "hw/sim/sim_cpus.h"
#include "hw/stop_request.h"

namespace dubrec {
namespace {

using test::FakeCapabilities;
using test::FakeClock;
using test::FakeOpeners;
using test::FakePpdevPort;
using test::put_file;
using test::TempDir;

constexpr uint64_t kUs = 1000;

class LinuxPcTest : public testing::Test {
 protected:
  LinuxPcTest()
      : pc_({root_.path(), &clock_, &openers_, nullptr, &capabilities_}),
        machine_(pc_),
        sink_(console_) {}

  uint16_t read_timer() {
    outp(0x43, 0x00);
    uint8_t low = inp(0x40);
    inp(0x61);
    return uint16_t(inp(0x40) << 8 | low);
  }

  // A pass of a capture loop: a look at the lines, the timer latched, then `gap_us` on the
  // clock.
  void pass(uint64_t gap_us) {
    inp(0x379);
    read_timer();
    clock_.ns += gap_us * kUs;
  }

  TempDir root_;
  FakeClock clock_;
  FakeOpeners openers_;
  FakeCapabilities capabilities_;
  LinuxPc pc_;
  MachineScope machine_;
  StringConsole console_;
  ConsoleSinkScope sink_;
};

std::string refusal(const std::function<void()>& access) {
  try {
    access();
  } catch (const ExitError& e) {
    EXPECT_EQ(e.code(), kExitInternal);
    return e.message();
  }
  return "not refused";
}

TEST_F(LinuxPcTest, RoutesTheCaptureLoopsPortsAndRefusesTheRest) {
  EXPECT_EQ(refusal([] { inp(0x379); }),
            "Internal error: I/O port 0379 cannot be read on this machine!\n")
      << "before open_port";
  openers_.ppdev_error = 0;
  pc_.open_port(PortPlace{1, 0x378, ""}, 3);
  EXPECT_EQ(pc_.port_access_text(), "ppdev /dev/parport0");
  EXPECT_EQ(inp(0x379), 0x5F);
  outp(0x37A, 0x0B);
  EXPECT_EQ(inp(0x37A), 0x0B);
  outp(0x43, 0x34);
  outp(0x40, 0);
  outp(0x40, 0);
  clock_.ns += 839;
  EXPECT_EQ(read_timer(), 0xFFFF);
  EXPECT_EQ(refusal([] { inp(0x378); }),
            "Internal error: I/O port 0378 cannot be read on this machine!\n");
  EXPECT_EQ(refusal([] { outp(0x379, 0); }),
            "Internal error: I/O port 0379 cannot be written on this machine!\n");
  EXPECT_EQ(refusal([] { inp(0x42); }),
            "Internal error: I/O port 0042 cannot be read on this machine!\n");
  EXPECT_EQ(refusal([] { outp(0x61, 0x03); }),
            "Internal error: I/O port 0061 cannot be written on this machine!\n");
}

// The port's IRQ, which the claim switched on, is kept off the capture: for the C64S
// interface, whose read line is the Ack pin, through ppdev or with bit 4 left set; not for
// the cables read elsewhere, nor where a direct cable set-up cleared it.
struct AckCase {
  int32_t cable;
  bool ppdev;
  uint8_t control;  // as direct port I/O reads it
  bool kept_off;
};

class LinuxPcAckInterrupt : public LinuxPcTest, public testing::WithParamInterface<AckCase> {};

TEST_P(LinuxPcAckInterrupt, LeavesOutTheCpusThatServeIt) {
  const AckCase& c = GetParam();
  put_file(root_, "/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
  put_file(root_, "/proc/sys/dev/parport/parport0/irq", "7\n");
  put_file(root_, "/proc/irq/7/effective_affinity_list", "0\n");
  put_file(root_, "/proc/irq/7/smp_affinity_list", "0-3\n");
  openers_.ppdev_error = c.ppdev ? 0 : ENOENT;
  openers_.io.refusal = 0;
  openers_.io.registers[0x37A] = c.control;
  pc_.open_port(PortPlace{1, 0x378, ""}, c.cable);
  const CpuChoice& choice = pc_.window_plan().choice;
  EXPECT_EQ(choice.port_irq.irq, c.kept_off ? 7 : -1);
  if (c.kept_off) {
    EXPECT_EQ(choice.port_irq.cpus, std::vector<int>{0}) << "the effective list";
  }
  bool left_out = !choice.left_out_for_port.empty();
  bool may_leave_out =
      allowed_cpus_of_this_thread().size() > 1 && allowed_cpus_of_this_thread().front() == 0;
  EXPECT_EQ(left_out, c.kept_off && may_leave_out);
  if (left_out) {
    EXPECT_NE(pc_.window_plan().cpu, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinuxPcAckInterrupt,
                         testing::Values(AckCase{0, true, 0x00, true},
                                         AckCase{0, false, 0x1C, true},
                                         AckCase{0, false, 0x0C, false},
                                         AckCase{2, true, 0x00, false},
                                         AckCase{3, false, 0x1C, false}));

// The wait at a prompt runs on the Linux PC's clock: a fake one that moves a millisecond at
// every reading brings the line after 25 s of its time, at once.
class StopAtTheLine : public ConsoleSink {
 public:
  void write(Channel, std::string_view text) override {
    out.append(text);
    if (text.starts_with("No change on the port")) request_stop();
  }
  int read_char() override { return -1; }
  std::string out;
};

TEST_F(LinuxPcTest, APromptThatSeesNoChangeSaysSoOnTheClocksTime) {
  openers_.ppdev_error = 0;
  pc_.open_port(PortPlace{1, 0x378, ""}, 2);
  openers_.last_port->status = 0x4F;  // an XA1541 set up as an XE1541: its lines held low
  clock_.step_ns = 1000000;
  StopAtTheLine console;
  ConsoleSinkScope sink(console);
  uint64_t before = clock_.ns;
  EXPECT_FALSE(prepare_recording(0x378, cable_lines(2)));
  clear_stop_request();
  EXPECT_EQ(console.out,
            "Recording from XE1541 interface\nPlease <STOP> the tape.\nNo change on the port for "
            "25 s: the read and sense lines have been low since the XE1541 set-up, as an XA1541 "
            "cable holds them when it is set up as an XE1541. If yours is an XA1541, run dubrec "
            "with -xa.\n");
  EXPECT_GE(clock_.ns - before, 25 * kNsPerSecond);
}

TEST_F(LinuxPcTest, DirectPortIoReadsTheControlPins) {
  openers_.io.refusal = 0;
  openers_.io.registers[0x27A] = 0x06;  // what the cable drives on the pins
  pc_.open_port(PortPlace{2, 0x278, ""}, 1);
  EXPECT_EQ(pc_.port_access_text(), "direct port I/O at 0278");
  EXPECT_EQ(inp(0x27A), 0x06);
  outp(0x27A, 0x04);
  EXPECT_EQ(openers_.io.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x27A, 0x04}}));
  EXPECT_EQ(openers_.devices, std::vector<std::string>{root_.path() + "/dev/parport1"});
}

// Passes of a capture loop in a window, with one 250 us stall: noted as a blind spot in the
// log the run gave, nothing printed, and nothing noted outside the window.
TEST_F(LinuxPcTest, NotesBlindSpotsOfTheWindow) {
  openers_.ppdev_error = 0;
  pc_.open_port(PortPlace{1, 0x378, ""}, 0);
  BlindSpotLog log(16);
  pc_.note_blind_spots_in(&log);
  std::thread([&] {
    TimingWindowGuard guard;
    pass(900);  // before the window
    dubrec::disable();
    for (uint64_t gap : {1, 1, 250, 1, 1, 1})
      pass(gap);
    EXPECT_EQ(console_.out, "");
    dubrec::enable();
    pass(900);  // after it
  }).join();
  pc_.note_blind_spots_in(nullptr);
  // One TAP unit at C64 PAL, 8.1 us.
  EXPECT_EQ(log.threshold, kNsPerSecond / 123156);
  // The pass after the stall looks back to the read of the pass before it.
  ASSERT_EQ(log.spots().size(), 1u);
  EXPECT_EQ(log.spots()[0].window, 250 * kUs);
  EXPECT_EQ(log.longest(), 250 * kUs);
  EXPECT_EQ(console_.out, "");
  ASSERT_TRUE(pc_.last_window());
  EXPECT_EQ(pc_.timing_setup_lines(), timing_setup_lines(*pc_.last_window()));
}

// Where nothing else wanted the CPU at the start, the capture polls at nice -20; a slice
// that another task took shows as a hole, and from the next look on the capture runs at
// SCHED_FIFO and gives way. The next pass gives way from its start.
TEST_F(LinuxPcTest, AnotherTaskOnTheCpuRaisesTheCaptureToSchedFifoForThisPassAndTheNext) {
  openers_.ppdev_error = 0;
  pc_.open_port(PortPlace{1, 0x378, ""}, 0);
  BlindSpotLog log(64);
  pc_.note_blind_spots_in(&log);
  int before_hole = -1, after_hole = -1, next_pass = -1;
  std::optional<TimingSummary> first, second;
  std::thread([&] {
    TimingWindowGuard guard;
    dubrec::disable();
    for (int i = 0; i < 200000; ++i)
      pass(1);
    before_hole = sched_getscheduler(0);
    pass(1500);
    pass(1);
    after_hole = sched_getscheduler(0);
    dubrec::enable();
    first = pc_.last_window();
    dubrec::disable();
    next_pass = sched_getscheduler(0);
    pass(1);
    dubrec::enable();
    second = pc_.last_window();
  }).join();
  pc_.note_blind_spots_in(nullptr);
  ASSERT_TRUE(first && second);
  if (!first->outcome.fifo_on_demand) GTEST_SKIP() << "SCHED_FIFO is not allowed here";
  EXPECT_EQ(before_hole, SCHED_OTHER);
  EXPECT_TRUE(first->outcome.nice);
  EXPECT_EQ(after_hole, SCHED_FIFO);
  EXPECT_TRUE(first->outcome.giving_way);
  EXPECT_TRUE(first->give_way.others_came);
  EXPECT_EQ(first->give_way.others_came_after, 200000 * kUs + 1500 * kUs);
  EXPECT_EQ(next_pass, SCHED_FIFO);
  EXPECT_TRUE(second->outcome.giving_way);
  EXPECT_TRUE(second->give_way.others_came);
  EXPECT_EQ(second->give_way.others_came_after, 0u);
  EXPECT_NE(timing_setup_lines(*second).find(
                ", SCHED_FIFO, giving way between edges: another task wanted the CPU,"),
            std::string::npos)
      << timing_setup_lines(*second);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "this thread was never raised";
  EXPECT_NE(timing_setup_lines(*first).find(
                ", nice -20 for the first 0.2 s, then SCHED_FIFO, giving way between edges: "
                "another task wanted the CPU,"),
            std::string::npos)
      << timing_setup_lines(*first);
}

// /proc/stat with every CPU `idle_ticks` idle.
std::string stat_with_idle(uint64_t idle_ticks) {
  std::string text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
  for (int cpu : allowed_cpus_of_this_thread())
    text +=
        format("cpu%d 1 2 3 %llu 0 0 0 0 0 0\n", cpu, static_cast<unsigned long long>(idle_ticks));
  return text;
}

// Giving way, the capture reads its CPU's idle time each second: where its sleeps went by
// idle, the other task has gone, and it goes back to nice -20, watching for the next. Where
// the other task takes them, it goes on giving way; on the program's only CPU too, where
// the program's own threads come and go.
TEST_F(LinuxPcTest, WhereTheOtherTaskHasGoneTheCaptureGoesBackToNice) {
  bool program_shares_the_cpu = allowed_cpus_of_this_thread().size() < 2;
  long tick_ns = kNsPerSecond / sysconf(_SC_CLK_TCK);
  for (bool gone : {false, true}) {
    put_file(root_, "/proc/stat", stat_with_idle(0));
    LinuxPc pc({root_.path(), &clock_, &openers_, nullptr, &capabilities_});
    MachineScope machine(pc);
    openers_.ppdev_error = 0;
    pc.open_port(PortPlace{1, 0x378, ""}, 0);
    int at_end = -1;
    std::thread([&] {
      TimingWindowGuard guard;
      dubrec::disable();
      inp(0x379);
      clock_.ns += 1500 * kUs;  // a slice of another task
      uint64_t start = clock_.ns;
      for (uint64_t last = start; clock_.ns - start < 4 * kNsPerSecond; clock_.ns += kUs) {
        inp(0x379);
        if (gone && clock_.ns - last >= 100000 * kUs) {
          last = clock_.ns;
          std::ofstream(root_.path() + "/proc/stat", std::ios::trunc)
              << stat_with_idle((clock_.ns - start) / uint64_t(tick_ns));
        }
      }
      at_end = sched_getscheduler(0);
      dubrec::enable();
    }).join();
    ASSERT_TRUE(pc.last_window());
    const TimingSummary& w = *pc.last_window();
    if (!w.outcome.fifo_on_demand) GTEST_SKIP() << "SCHED_FIFO is not allowed here";
    EXPECT_TRUE(w.give_way.others_came);
    bool back_at_nice = gone && !program_shares_the_cpu;
    EXPECT_EQ(w.give_way.alone_again, back_at_nice ? 1u : 0u);
    EXPECT_EQ(at_end, back_at_nice ? SCHED_OTHER : SCHED_FIFO);
    std::string back = " (back at nice -20 1 time, where it had gone)";
    EXPECT_EQ(timing_setup_lines(w).find(back) != std::string::npos, back_at_nice)
        << timing_setup_lines(w);
  }
}

TEST_F(LinuxPcTest, CaptureBufferIsZeroAndLockedWhereAllowed) {
  size_t size = 1048576;
  uint8_t* buffer = pc_.allocate_capture_buffer(size);
  ASSERT_NE(buffer, nullptr);
  size_t nonzero = 0;
  for (size_t i = 0; i < size; ++i)
    nonzero += buffer[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  pc_.disable();
  pc_.enable();
  // One mebibyte lies within the usual locked-memory limit of a user (8 MiB on Debian).
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &limit), 0);
  if (geteuid() == 0 || limit.rlim_cur >= 2 * size) {
    EXPECT_TRUE(pc_.last_window()->buffer_locked);
  }
  pc_.release_capture_buffer(buffer, size);
}

struct RightsCase {
  const char* what;
  bool root;
  bool drop_works;
  int drops;        // after the capture is over
  std::string err;  // what the user is told of it
};

class LinuxPcRights : public LinuxPcTest, public testing::WithParamInterface<RightsCase> {};

// The window learns which capabilities it had; they are dropped once the capture is over,
// not when the window closes, and only where they came with the program file.
TEST_P(LinuxPcRights, AreGivenUpAfterTheCapture) {
  const RightsCase& c = GetParam();
  capabilities_.is_root = c.root;
  capabilities_.drop_works = c.drop_works;
  capabilities_.held = {Capability::sys_nice};
  openers_.ppdev_error = 0;
  pc_.open_port(PortPlace{1, 0x378, ""}, 3);
  disable();
  enable();
  EXPECT_EQ(capabilities_.drops, 0) << c.what;
  const WindowRights& rights = pc_.last_window()->rights;
  EXPECT_EQ(rights.root, c.root) << c.what;
  EXPECT_TRUE(rights.sys_nice) << c.what;
  EXPECT_FALSE(rights.ipc_lock) << c.what;
  EXPECT_EQ(rights.grant_command, test::kFakeGrant) << c.what;
  pc_.give_up_rights();
  EXPECT_EQ(capabilities_.drops, c.drops) << c.what;
  EXPECT_EQ(console_.err, c.err) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxPcRights,
    testing::Values(RightsCase{"ordinary user", false, true, 1, ""},
                    RightsCase{"root keeps what its user id gives", true, true, 0, ""},
                    RightsCase{"a thread that keeps them", false, false, 1,
                               "Warning: a thread of dubrec still holds capabilities after the "
                               "capture; they could not be dropped.\n"}));

// --- The CPU for the window, on a PC without an isolated CPU ---

constexpr uint64_t kMs = 1000 * kUs;

// A /proc/interrupts whose columns are `cpus`, with a device's interrupts on the first.
std::string interrupts_on_first(const std::vector<int>& cpus) {
  std::string text, device = " 36:", timer = "LOC:";
  for (int cpu : cpus) {
    text += format("       CPU%d", cpu);
    device += format(" %10d", cpu == cpus.front() ? 72716 : 0);
    timer += " 160000";
  }
  return text + "\n" + device + "  PCI-MSIX-0000:00:02.0   1-edge  virtio1-req.0\n" + timer +
         "  Local timer interrupts\n";
}

size_t threads_of_this_process() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Simulated CPUs stand for this test's own: the one after the first is the quietest.
class LinuxPcCpuChoice : public testing::Test {
 protected:
  void SetUp() override {
    if (allowed_.size() < 3) GTEST_SKIP() << "a choice needs three CPUs";
    put_file(root_, "/proc/interrupts", interrupts_on_first(allowed_));
    for (int cpu : allowed_)
      sim_.push_back({cpu, 1 * kUs, 1 * kMs, 49 * kUs});
    sim_[1].stall_every_ns = 10 * kMs;
    cpus_.emplace(sim_, [this] { return clock_.ns; });
    pc_.emplace(LinuxPcParts{root_.path(), &clock_, &openers_, &*cpus_});
    openers_.ppdev_error = 0;
    pc_->open_port(PortPlace{1, 0x378, ""}, 0);
  }

  std::vector<int> allowed_ = allowed_cpus_of_this_thread();
  TempDir root_;
  FakeClock clock_;
  FakeOpeners openers_;
  std::vector<SimCpu> sim_;
  std::optional<SimCpus> cpus_;
  std::optional<LinuxPc> pc_;
};

TEST_F(LinuxPcCpuChoice, TheWindowTakesTheQuietestCpuWithoutDeviceInterrupts) {
  EXPECT_EQ(pc_->window_plan().cpu, allowed_.back()) << "before the probe: the last candidate";
  EXPECT_EQ(pc_->begin_cpu_probe(), kCpuProbeMs);
  EXPECT_EQ(pc_->begin_cpu_probe(), 0u) << "one probe at a time";
  clock_.ns += 700 * kMs;  // the user presses PLAY
  int quiet = allowed_[1];
  std::thread([&] {
    pc_->disable();
    EXPECT_EQ(allowed_cpus_of_this_thread(), std::vector<int>{quiet});
    pc_->enable();
  }).join();
  EXPECT_EQ(cpus_->lanes_run(), int(allowed_.size()) - 1) << "a lane on each candidate";
  std::string why =
      format("CPU %d (no device interrupts, quietest of %zu probed)", quiet, allowed_.size() - 1);
  EXPECT_NE(pc_->timing_setup_lines().find("Timing set-up: " + why + ", "), std::string::npos)
      << pc_->timing_setup_lines();
  std::string lines = pc_->cpu_choice_lines();
  EXPECT_NE(lines.find(format("CPUs left out: CPU %d (72716).\n", allowed_[0])), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("A recording would run on " + why + ".\n"), std::string::npos) << lines;
}

// Every CPU is shared with another task, whose slices the lanes see as holes of 1.2 ms that
// take most of their time: the capture on the quietest gives way from the start (and may
// stop where the task goes). With the fixture's holes of 49 us (an idle CPU's interrupts),
// or one hole of 1.5 ms every half second (the program's own waiting thread, once), it waits
// at nice -20 for another task to come.
TEST_F(LinuxPcCpuChoice, AProbeThatSawAnotherTaskOnTheChoiceGivesWayFromTheStart) {
  struct Lanes {
    uint64_t stall_every_ns, stall_ns;
    bool shared;
  };
  for (Lanes lanes : {Lanes{0, 0, false}, Lanes{500 * kMs, 1500 * kUs, false},
                      Lanes{1 * kMs, 1200 * kUs, true}}) {
    std::vector<SimCpu> sim = sim_;
    for (SimCpu& cpu : sim) {
      if (lanes.stall_every_ns == 0) continue;
      cpu.stall_every_ns = lanes.stall_every_ns;
      cpu.stall_ns = lanes.stall_ns;
    }
    SimCpus cpus(sim, [this] { return clock_.ns; });
    LinuxPc pc(LinuxPcParts{root_.path(), &clock_, &openers_, &cpus});
    pc.open_port(PortPlace{1, 0x378, ""}, 0);
    EXPECT_EQ(pc.begin_cpu_probe(), kCpuProbeMs);
    clock_.ns += 700 * kMs;
    std::thread([&] {
      pc.disable();
      pc.enable();
    }).join();
    ASSERT_TRUE(pc.last_window());
    const WindowOutcome& o = pc.last_window()->outcome;
    if (!o.fifo && !o.fifo_on_demand) GTEST_SKIP() << "SCHED_FIFO is not allowed here";
    EXPECT_EQ(o.giving_way, lanes.shared) << pc.timing_setup_lines();
    EXPECT_EQ(pc.last_window()->give_way.others_came, lanes.shared);
    if (lanes.shared) {
      EXPECT_EQ(pc.last_window()->give_way.others_came_after, 0u);
    }
  }
}

// Device interrupts on every CPU but the last leave one candidate: nothing to compare, and
// no wait for it, but its lane still sees another task there.
TEST_F(LinuxPcCpuChoice, TheOnlyCandidateIsProbedForAnotherTaskWithoutAWait) {
  std::string text, device = " 36:", timer = "LOC:";
  for (int cpu : allowed_) {
    text += format("       CPU%d", cpu);
    device += format(" %10d", cpu == allowed_.back() ? 0 : 72716);
    timer += " 160000";
  }
  put_file(root_, "/proc/interrupts",
           text + "\n" + device + "  PCI-MSIX-0000:00:02.0   1-edge  virtio1-req.0\n" + timer +
               "  Local timer interrupts\n");
  for (bool shared : {false, true}) {
    std::vector<SimCpu> sim = sim_;
    for (SimCpu& cpu : sim)
      cpu.stall_ns = shared ? 1200 * kUs : cpu.stall_ns;
    SimCpus cpus(sim, [this] { return clock_.ns; });
    LinuxPc pc(LinuxPcParts{root_.path(), &clock_, &openers_, &cpus});
    pc.open_port(PortPlace{1, 0x378, ""}, 0);
    EXPECT_EQ(pc.begin_cpu_probe(), 0u) << "nothing to compare";
    clock_.ns += 700 * kMs;
    std::thread([&] {
      pc.disable();
      EXPECT_EQ(allowed_cpus_of_this_thread(), std::vector<int>{allowed_.back()});
      pc.enable();
    }).join();
    EXPECT_EQ(cpus.lanes_run(), 1);
    EXPECT_EQ(pc.cpu_choice_lines().find("CPU probe"), std::string::npos)
        << "no figures where nothing was compared";
    const WindowOutcome& o = pc.last_window()->outcome;
    if (!o.fifo && !o.fifo_on_demand) GTEST_SKIP() << "SCHED_FIFO is not allowed here";
    EXPECT_EQ(o.giving_way, shared) << pc.timing_setup_lines();
  }
}

TEST_F(LinuxPcCpuChoice, AWindowWithoutAProbeKeepsThePlan) {
  std::thread([&] {
    pc_->disable();
    EXPECT_EQ(allowed_cpus_of_this_thread(), std::vector<int>{allowed_.back()});
    pc_->enable();
  }).join();
  EXPECT_EQ(cpus_->lanes_run(), 0);
  EXPECT_NE(pc_->timing_setup_lines().find(
                format("CPU %d (no device interrupts, not probed), ", allowed_.back())),
            std::string::npos)
      << pc_->timing_setup_lines();
}

// The real probe threads: they run from the prompt and have ended once the window is open.
TEST(LinuxPcProbe, ItsThreadsHaveEndedWhenTheWindowOpens) {
  std::vector<int> allowed = allowed_cpus_of_this_thread();
  if (allowed.size() < 2) GTEST_SKIP() << "a choice needs two CPUs";
  TempDir root;  // no /proc/interrupts: every allowed CPU is a candidate
  FakeOpeners openers;
  openers.ppdev_error = 0;
  LinuxPc pc({root.path(), nullptr, &openers});
  pc.open_port(PortPlace{1, 0x378, ""}, 0);
  std::thread([&] {
    size_t before = threads_of_this_process();
    EXPECT_EQ(pc.begin_cpu_probe(), kCpuProbeMs);
    EXPECT_EQ(threads_of_this_process(), before + allowed.size());
    pc.disable();
    EXPECT_EQ(threads_of_this_process(), before);
    pc.enable();
  }).join();
  int cpu = -1, probed = 0;
  char after = 0;
  EXPECT_EQ(std::sscanf(pc.timing_setup_lines().c_str(),
                        "Timing set-up: CPU %d (quietest of %d probed)%c", &cpu, &probed, &after),
            3)
      << pc.timing_setup_lines();
  EXPECT_EQ(after, ',');
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), cpu), allowed.end()) << cpu;
  EXPECT_EQ(probed, int(allowed.size()));
}

// The dry run on a PC with no parallel port: the probe's figures per candidate and the
// choice, then the passes on the CPU chosen.
TEST(LinuxPcProbe, TheDryRunShowsTheFiguresAndTheChoice) {
  std::vector<int> allowed = allowed_cpus_of_this_thread();
  if (allowed.size() < 3) GTEST_SKIP() << "a choice needs three CPUs";
  TempDir root;
  put_file(root, "/proc/interrupts", interrupts_on_first(allowed));
  FakeOpeners openers;
  LinuxPc pc({root.path(), nullptr, &openers});
  MachineScope machine(pc);
  StringConsole console;
  ConsoleSinkScope sink(console);
  const char* argv[] = {"dubrec", "-d", "1", nullptr};
  ASSERT_EQ(dubrec_main(3, argv), kExitOk) << console.err;
  const std::string& out = console.out;
  EXPECT_NE(out.find("Dry run: comparing the CPUs for 2.0 s first...\n"), std::string::npos) << out;
  EXPECT_NE(out.find(format("CPUs left out: CPU %d (72716).\n", allowed[0])), std::string::npos)
      << out;
  for (size_t i = 1; i < allowed.size(); ++i) {
    std::string line = test::line_starting(out, format("  CPU %3d: ", allowed[i]));
    unsigned long long spots, long_spots;
    double longest, blind, seconds;
    EXPECT_EQ(std::sscanf(line.c_str(),
                          "  CPU %*d: %llu blind spots, %llu over 100 us, the longest %lf us, "
                          "blind %lf%% of %lf s.",
                          &spots, &long_spots, &longest, &blind, &seconds),
              5)
        << out;
    EXPECT_GE(seconds, 2.0) << line;
  }
  std::string chosen = test::line_starting(out, "A recording would run on CPU ");
  int cpu = -1;
  ASSERT_EQ(std::sscanf(chosen.c_str(), "A recording would run on CPU %d", &cpu), 1) << out;
  EXPECT_EQ(chosen, format("A recording would run on CPU %d (no device interrupts, quietest of "
                           "%zu probed).",
                           cpu, allowed.size() - 1));
  EXPECT_NE(cpu, allowed[0]);
  EXPECT_NE(out.find(format("Timing set-up: CPU %d (no device interrupts", cpu)), std::string::npos)
      << out;
}

}  // namespace
}  // namespace dubrec
