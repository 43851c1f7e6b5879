// The simulated PC: a machine whose ports, timer, BIOS table and clock exist only in
// memory, with a datasette on one parallel port.
//
// Virtual time (sim_time.h) starts at 0. Each inp/outp takes place at the current time
// now() and then moves the clock on by the access cost (default 1000 ns); delay(ms) moves
// it on by exactly ms milliseconds. Nothing else moves it (except advance()).
//
// Ports, all others refused with a message on stderr and abort():
//   0x43  write: 0x34 (channel 0, low/high byte, mode 2, binary) or 0x00 (latch channel 0)
//   0x40  write: the reload value after 0x34, low byte then high byte (0 means 65536);
//         read: the latched count, low byte then high byte
//   0x61  read: system control port; bit 4 toggles with the memory refresh every 18
//         ticks, all other bits 0
//   base + 1  read: status register;  base + 2  read and write: control register
//         (bits in sim_parallel_port.h, wiring in cable_wiring.h)
//
// Timer: after the high byte of the reload N is written at time T, the count at time t is
// N - (floor((t - T) / 1000 units) mod N), shown as 16 bits; with N = 65536 it reads 0 at
// T, 65535 one tick later, and so on without a gap.
//
// The datasette: its read and sense lines follow a LineSchedule (line_schedule.h). Script
// them with script_lines(), or attach a LineSource: sim/sim_world.h plays a tape and
// presses STOP and PLAY when the program asks (SimWorld::attach). By default the
// datasette is wired for the C64S interface at 0x378 (LPT1); open_port() (called by the run
// once the port is known) moves it to the chosen base and wires the cable the program
// selected, unless plug_cable() fixed the cable. The port is of the ideal kind unless
// set_port_kind() chose another (port_kind.h): then open_port() claims it as the kernel
// would (refused, or granted late), control reads may give the latch, and with an IRQ every
// fall of the Ack pin costs the capture's CPU (the simulated PC has only that one) the
// interrupt's time.
//
// Console lines pass console_written(): inside the timing window (or while interrupts are
// off) that is a fault (abort); outside, the console hook (the virtual user) sees them and
// may change the lines, e.g. script_lines({{pc.now() + sim_ms(300), kLineHigh,
// kSenseRunning}}) on "Press <PLAY> on tape!".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/cpu_probe.h"
#include "hw/machine.h"
#include "hw/sim/busy_cpu.h"
#include "hw/sim/cable_wiring.h"
#include "hw/sim/line_schedule.h"
#include "hw/sim/pit_channel0.h"
#include "hw/sim/port_kind.h"
#include "hw/sim/sim_parallel_port.h"
#include "hw/sim/sim_time.h"

namespace dubrec {

// One port access as the access log keeps it.
struct PortAccess {
  SimTime at;
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const PortAccess&) const = default;
};

inline constexpr uint16_t kDefaultSimPortBase = 0x378;
inline constexpr uint32_t kDefaultIoCostNs = 1000;

class SimPc : public Machine {
 public:
  // Sees every console line written outside the timing window, at the time it is written.
  using ConsoleHook = std::function<void(SimPc&, Channel, std::string_view)>;

  SimPc();

  // --- Set-up ---
  // BIOS table: LPT n (1..4) at `base`, or absent with base 0. LPT1 is 0x378 by default.
  void set_lpt(int n, uint16_t base);
  // Memory the simulated PC can give to the capture buffer; none set means no limit.
  void set_memory_limit(std::optional<size_t> bytes) { memory_limit_ = bytes; }
  // Cost of one port access. Must be at least 1 unit (sim_ns rounds to the nearest unit).
  void set_io_cost(SimTime units);
  void set_io_cost_ns(uint32_t ns) { set_io_cost(sim_ns(ns)); }
  SimTime io_cost() const { return io_cost_; }
  // The datasette's port base and cable (0..3), as if the run had opened that port.
  void connect_datasette(uint16_t base, int32_t cable);
  // Fixes the cable wired, whatever the program selects later (dubrec-sim --cable).
  void plug_cable(int32_t cable);
  const CableWiring& wiring() const { return port_.wiring(); }
  uint16_t datasette_base() const { return base_; }
  // The kind of port the datasette hangs on (the ideal one by default).
  void set_port_kind(const PortKind& kind);
  const PortKind& port_kind() const { return *kind_; }

  // --- The datasette's lines ---
  // Levels from now on, nothing pending.
  void set_lines(uint8_t read, uint8_t sense);
  // These changes from now on (ascending times; changes already due apply at once).
  void script_lines(std::vector<LineChange> changes);
  // The world drives the lines from now on (not owned).
  void set_line_source(LineSource* source);
  // The source's plans changed (e.g. the user pressed a key): it is asked again.
  void lines_changed();
  // The levels at now().
  LineLevels lines();

  void set_console_hook(ConsoleHook hook) { console_hook_ = std::move(hook); }

  // --- Clock ---
  SimTime now() const { return now_; }
  // Lets virtual time pass without a port access (tests).
  void advance(SimTime duration) { now_ += duration; }
  // Virtual time runs `speed` times as fast as the wall clock; 0: as fast as possible.
  void set_speed(double speed);
  // Ends the process with a fault once virtual time passes `limit` (a loop that never
  // ends in a test); kSimNever: no limit.
  void set_time_limit(SimTime limit);

  // --- Blind spots: the clock jumps, as a PC's does when the capture thread is stopped ---
  // Random jumps, `per_second` of them on average (exponential gaps) of 1 us up to
  // `longest` each, the same for the same seed.
  void set_stalls(double per_second, SimTime longest, uint64_t seed);
  // Jumps of `length` when the clock reaches `at`, in ascending order of `at` (tests).
  struct Stall {
    SimTime at;
    SimTime length;
  };
  void script_stalls(std::vector<Stall> stalls);
  // The jumps made so far.
  uint64_t stalls_made() const { return stalls_made_; }

  // --- Other work on the CPU (busy_cpu.h) ---
  // `processes` busy processes share the capture's CPU, and the capture runs in `form`
  // (giving way sleeps between edges where the others then run). None: the CPU is the
  // capture's alone, as by default.
  void share_cpu(int processes, CaptureForm form);
  const std::optional<BusyCpu>& busy_cpu() const { return busy_; }

  // --- A CPU probe ---
  // The simulated PC captures on its one CPU, so it probes others only where it is given
  // them (hw/sim/sim_cpus.h): `probe` (not owned; nullptr: none) looks at `cpus` from
  // begin_cpu_probe until the window opens, as the Linux PC's does.
  void probe_cpus_with(CpuProbe* probe, std::vector<int> cpus);

  // --- Inspection ---
  bool interrupts_enabled() const { return interrupts_enabled_; }
  const PitChannel0& timer() const { return timer_; }
  uint64_t access_count() const { return accesses_; }
  // Keeps the first `max_entries` port accesses from now on (0 stops logging).
  void log_accesses(size_t max_entries);
  const std::vector<PortAccess>& access_log() const { return log_; }
  // Accesses that came after the log was full.
  uint64_t accesses_not_logged() const { return not_logged_; }
  // Interrupts of the port taken so far, and the control latch.
  uint64_t port_interrupts() const { return port_interrupts_; }
  uint8_t control_latch() const { return port_.control_latch(); }

  // --- Machine ---
  uint8_t inp(uint16_t port) override;
  void outp(uint16_t port, uint8_t value) override;
  void disable() override;
  void enable() override;
  void delay(unsigned milliseconds) override;
  BiosLptTable bios_lpt_table() override { return bios_; }
  bool lock_memory(void*, size_t) override { return true; }
  void unlock_memory(void*, size_t) override {}
  uint8_t* allocate_capture_buffer(size_t size) override;
  void open_port(const PortPlace& place, int32_t cable) override;
  // /dev/parportN is LPT N+1 of the BIOS table.
  uint64_t device_base(const std::string& device) override;
  uint64_t clock_ms() override { return now_ / kSimUnitsPerMillisecond; }
  std::string timing_setup_lines() const override;
  void open_no_port(uint16_t base, int32_t cable) override { connect_datasette(base, cable); }
  void console_written(Channel channel, std::string_view text, bool in_window) override;
  unsigned begin_cpu_probe() override;
  // Only a PC that stalls, whose port interrupts it or whose CPU is shared can look away.
  bool can_look_away() const override {
    return stall_rate_ > 0 || !scripted_stalls_.empty() || port_interrupts_ > 0 || busy_;
  }

 private:
  // Brings the lines (and the pacing and time limit) up to now_. The slow path of every
  // access; runs only when now_ has reached next_event_.
  void catch_up();
  void schedule_next_event();
  void pace();
  void log(uint16_t port, uint8_t value, bool write);
  uint8_t system_control() const;
  void wire(const CableWiring& wiring);
  void stall();
  void plan_next_stall();
  void update_port();
  void claim(const PortPlace& place);
  bool is_line_port(uint16_t port) const {
    return lines_on_status_ ? port == status_port_ : port == control_port_;
  }
  void give_way_now();
  SimTime next_busy_stop() const {
    return busy_ && !interrupts_enabled_ ? busy_->next_stop() : kSimNever;
  }

  SimTime now_ = 0;
  SimTime io_cost_;
  SimTime next_event_ = 0;  // min(next line change, pacing checkpoint, time limit)

  PitChannel0 timer_;
  LineSchedule lines_;
  SimParallelPort port_;
  uint16_t base_ = kDefaultSimPortBase;
  uint16_t status_port_ = kDefaultSimPortBase + kStatusOffset;
  uint16_t control_port_ = kDefaultSimPortBase + kControlOffset;
  bool lines_on_status_ = true;  // else on the control register
  // The blind-spot watch is armed, and which register's reads it is shown.
  bool watching_ = false;
  bool watching_status_ = false;
  bool watching_control_ = false;
  std::optional<int32_t> plugged_cable_;
  const PortKind* kind_ = &ideal_port();
  uint64_t port_interrupts_ = 0;

  BiosLptTable bios_{};
  bool interrupts_enabled_ = true;
  std::optional<size_t> memory_limit_;
  ConsoleHook console_hook_;
  CpuProbe* probe_ = nullptr;
  std::vector<int> probe_cpus_;

  SimTime time_limit_ = kSimNever;
  double speed_ = 0;
  SimTime pace_next_ = kSimNever;
  SimTime pace_origin_ = 0;
  std::chrono::steady_clock::time_point wall_origin_;

  double stall_rate_ = 0;
  SimTime stall_longest_ = 0;
  uint64_t stall_state_ = 0;
  std::vector<Stall> scripted_stalls_;
  size_t next_scripted_ = 0;
  SimTime next_stall_ = kSimNever;
  SimTime next_stall_length_ = 0;
  uint64_t stalls_made_ = 0;
  std::optional<BusyCpu> busy_;

  uint64_t accesses_ = 0;
  bool logging_ = false;
  size_t log_max_ = 0;
  std::vector<PortAccess> log_;
  uint64_t not_logged_ = 0;
};

}  // namespace dubrec
