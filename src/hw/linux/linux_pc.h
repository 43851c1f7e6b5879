// The Linux PC: the real machine the program runs on. The parallel port goes through
// ppdev or direct port I/O, timer channel 0 is emulated from CLOCK_MONOTONIC_RAW, the BIOS
// table comes from the kernel's files, and the timing window is a pinned, high-priority
// capture thread whose blind spots (when it was not running) are noted for the report.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hw/cpu_probe.h"
#include "hw/linux/capabilities.h"
#include "hw/linux/cpu_idle_time.h"
#include "hw/linux/emulated_timer.h"
#include "hw/linux/monotonic_clock.h"
#include "hw/linux/port_access.h"
#include "hw/linux/timing_report.h"
#include "hw/linux/timing_window.h"
#include "hw/machine.h"

namespace dubrec {

// What tests replace; the defaults are the real PC.
struct LinuxPcParts {
  std::string root = "/";                // prefixes every kernel file and device
  MonotonicClock* clock = nullptr;       // nullptr: CLOCK_MONOTONIC_RAW
  PortOpeners* openers = nullptr;        // nullptr: ppdev and ioperm
  ProbeCpus* probe_cpus = nullptr;       // nullptr: threads pinned to the CPUs, real clock
  Capabilities* capabilities = nullptr;  // nullptr: this process's
};

class LinuxPc : public Machine {
 public:
  explicit LinuxPc(LinuxPcParts parts = {});
  ~LinuxPc() override;

  // status (base + 1) and control (base + 2) of the opened port, and the timer ports
  // 0x40, 0x43 and 0x61. Any other port, or the parallel port before open_port, is an
  // internal error (fail).
  uint8_t inp(uint16_t port) override;
  void outp(uint16_t port, uint8_t value) override;

  // Opens the window on the calling thread (the capture thread), on the CPU a probe chose
  // if one ran, and starts watching for blind spots; enable closes it.
  void disable() override;
  void enable() override;
  bool can_look_away() const override { return true; }
  // The set-up of the last window and the hints for better timing.
  std::string timing_setup_lines() const override;
  // Probes the candidates of the plan's CPU choice, where there are several; the window
  // takes the quietest.
  unsigned begin_cpu_probe() override;
  std::string cpu_choice_lines() const override;

  void delay(unsigned milliseconds) override;
  BiosLptTable bios_lpt_table() override;
  bool lock_memory(void* data, size_t size) override;
  void unlock_memory(void* data, size_t size) override;
  // Without the lock, the buffer's pages are at least touched, so that the capture does
  // not take a page fault per 4 KiB.
  uint8_t* allocate_capture_buffer(size_t size) override;

  // Picks ppdev or direct port I/O (port_access.h) and plans the timing window.
  void open_port(const PortPlace& place, int32_t cable) override;
  std::string port_setup_lines() const override { return port_setup_; }
  // What to check when the kernel has no port for the LPT: the ports it has, and how to
  // make it take a card it left.
  std::string missing_port_lines(int32_t lptnum) override;
  // From the kernel's files of the parportN the device file is named after.
  uint64_t device_base(const std::string& device) override;
  uint64_t clock_ms() override;
  // An ordinary user drops every capability of the process (those of the program file);
  // root keeps its rights, which come with its user id and which writing into the user's
  // folder needs.
  void give_up_rights() override;

  void open_no_port(uint16_t base, int32_t cable) override;
  // How the port is reached ("" before open_port).
  std::string port_access_text() const override { return port_how_; }
  const WindowPlan& window_plan() const { return plan_; }
  // The set-up of the last timing window, once enable has run.
  const std::optional<TimingSummary>& last_window() const { return last_window_; }

 private:
  void use_port(PortAccess access, uint16_t base, int32_t cable);
  PortInterrupt ack_interrupt(int kernel_port, bool through_ppdev, int32_t cable);
  void take_the_probes_choice();
  // Sleeps where the capture gives its CPU away; the time it looks at the lines.
  uint64_t give_way_before_look(uint64_t now);
  void give_way_to_others(uint64_t now);
  uint64_t check_whether_others_have_gone(uint64_t now);
  bool probe_saw_others_on_the_choice() const;

  std::string root_;
  PortOpeners& openers_;
  MonotonicClock& clock_;
  Capabilities& capabilities_;
  WindowRights rights_;  // as they were when the port was opened
  EmulatedTimer timer_;
  std::unique_ptr<PortBackend> port_;
  std::string port_how_;
  std::string port_setup_;
  uint16_t status_port_ = 0;
  uint16_t control_port_ = 0;
  uint16_t line_port_ = 0;  // the register the cable puts the datasette's lines on
  WindowPlan plan_;
  std::unique_ptr<ProbeCpus> own_probe_cpus_;
  ProbeCpus& probe_cpus_;
  CpuProbe probe_;  // after what it runs on: its threads end first
  TimingWindow window_;
  CpuIdleTime idle_time_;
  bool buffer_locked_ = false;
  // The last capture ended giving way to another task: the next gives way from its start.
  bool others_seen_ = false;
  // What the probe saw on the only candidate, where there was nothing to compare.
  std::vector<ProbeFigures> sole_candidate_figures_;
  std::optional<TimingSummary> last_window_;
};

}  // namespace dubrec
