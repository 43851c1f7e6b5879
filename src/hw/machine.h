// The machine the program runs on: byte ports, the interrupt flag, a delay, the BIOS
// table of parallel ports and memory locking. The capture code calls the free functions
// below and cannot tell which machine is installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/blind_spot.h"
#include "base/units.h"
#include "hw/blind_spot_watch.h"
#include "hw/give_way.h"
#include "hw/port_place.h"

namespace dubrec {

// Bases of LPT1..LPT4 as the BIOS data area lists them at 0x408; 0 where absent. On DOS they
// are 16-bit words; a Linux kernel may report a memory-mapped card beyond them.
using BiosLptTable = std::array<uint64_t, kLptCount>;

enum class Channel { out, err };

class Machine {
 public:
  virtual ~Machine() = default;

  virtual uint8_t inp(uint16_t port) = 0;
  virtual void outp(uint16_t port, uint8_t value) = 0;

  // Open and close the timing window. On a PC this clears and sets the interrupt flag.
  virtual void disable() = 0;
  virtual void enable() = 0;

  virtual void delay(unsigned milliseconds) = 0;

  // The eight bytes at linear address 0x408, as four words.
  virtual BiosLptTable bios_lpt_table() = 0;

  // Keep [data, data + size) in physical memory. Best effort: false when refused.
  virtual bool lock_memory(void* data, size_t size) = 0;
  virtual void unlock_memory(void* data, size_t size) = 0;

  // The capture buffer: `size` zero bytes, locked where the machine allows it, or nullptr
  // when the memory cannot be had. Released with release_capture_buffer.
  virtual uint8_t* allocate_capture_buffer(size_t size);
  virtual void release_capture_buffer(uint8_t* buffer, size_t size);

  // Makes the parallel port at `place` usable for `cable` before any file is created; ends
  // the program (fail) with a clear message when the port cannot be reached, or when another
  // driver holds it. The capture then addresses it at capture_base(place.base).
  virtual void open_port(const PortPlace& /*place*/, int32_t /*cable*/) {}
  // For a dry run of the timing on a PC without the port: reads of the port's registers at
  // `base` answer at once with idle lines, so that only the reading of the timer is timed.
  virtual void open_no_port(uint16_t /*base*/, int32_t /*cable*/) {}
  // How the port is reached ("" where there is nothing to say).
  virtual std::string port_access_text() const { return {}; }
  // What the user should know of how the port was opened, before the capture: whole lines,
  // empty where all is as it should be (a port used without a claim says so).
  virtual std::string port_setup_lines() const { return {}; }
  // Whole lines after "LPT%d doesn't exist on your machine!": what to check on this machine.
  virtual std::string missing_port_lines(int32_t /*lptnum*/) { return {}; }
  // The base of the port behind a device file given by hand; 0 when it is not known.
  virtual uint64_t device_base(const std::string& /*device*/) { return 0; }

  // Milliseconds on the machine's clock, for the waits at the prompts (never inside the
  // timing window).
  virtual uint64_t clock_ms() = 0;

  // The capture is over: the machine lets go of the special rights it was given for the
  // port and the timing window, before any file is written. For good: no later capture of
  // the same run can have them back.
  virtual void give_up_rights() {}

  // Every console line the program writes passes here first, so a simulated machine can
  // react to prompts. `in_window` tells whether the timing window is open.
  virtual void console_written(Channel, std::string_view, bool /*in_window*/) {}

  // The machine says when the user wants a capture to stop early (Ctrl-C on a PC).
  virtual bool stop_requested() { return false; }

  // Blind spots of the timing windows from now on go to `log` (not owned; nullptr: none are
  // noted). The room is taken before: the window itself allocates nothing.
  void note_blind_spots_in(BlindSpotLog* log) { blind_spot_log_ = log; }
  // The running capture's buffer and write position, for the entry numbers of its spots.
  void track_capture(const uint8_t* buffer, uint8_t* const* write_position) {
    watch_.track(buffer, write_position);
  }
  // Whether this machine can stop looking at the port at all. On DOS it cannot: interrupts
  // are off. Only where it can does a capture end with a word on its timing.
  virtual bool can_look_away() const { return false; }
  // What the user can learn about the set-up of the last timing window, and do for better
  // timing: whole lines, empty where the machine has nothing to say.
  virtual std::string timing_setup_lines() const { return {}; }

  // Starts looking for the quietest CPU for the capture, while the program waits for the
  // user; the look ends when the timing window opens, at the latest. Returns how long it
  // looks at most, in milliseconds: 0 where there is nothing to compare.
  virtual unsigned begin_cpu_probe() { return 0; }
  // What that look found and which CPU it chose: whole lines, empty where there was none.
  virtual std::string cpu_choice_lines() const { return {}; }

 protected:
  // Arms the watch for a window that opens at `now`, in the machine's time units.
  void arm_watch(uint64_t now, uint64_t units_per_second);
  void disarm_watch() { watch_.disarm(); }
  // Gives the CPU away in the window that opens at `now` (give_way.h), leaving others at
  // least `share` of it; the machine sleeps when give_way_ says so. On demand: only once
  // another task wants the CPU (give_way.h).
  void arm_give_way(uint64_t now, uint64_t units_per_second, double share, bool on_demand = false,
                    bool may_stop = false);
  void disarm_give_way() { give_way_.disarm(); }

  BlindSpotWatch watch_;
  GiveWay give_way_;
  BlindSpotLog* blind_spot_log_ = nullptr;
};

// The machine that main installed; the free functions forward to it.
Machine& machine();
// The installed machine, or nullptr before main installed one.
Machine* current_machine();
void install_machine(Machine* m);

// True between disable() and enable().
bool in_timing_window();
// True when the last timing window ended because the user asked the capture to stop.
bool last_window_was_stopped();

inline uint8_t inp(uint16_t port) {
  return machine().inp(port);
}
inline void outp(uint16_t port, uint8_t value) {
  machine().outp(port, value);
}
void disable();
void enable();
inline void delay(unsigned milliseconds) {
  machine().delay(milliseconds);
}

// Installs a machine for the lifetime of the guard and puts back the previous one.
class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// The installed machine notes the blind spots of its timing windows in `log` while this lives.
class BlindSpotNotesScope {
 public:
  explicit BlindSpotNotesScope(BlindSpotLog& log) { machine().note_blind_spots_in(&log); }
  ~BlindSpotNotesScope() { machine().note_blind_spots_in(nullptr); }
  BlindSpotNotesScope(const BlindSpotNotesScope&) = delete;
  BlindSpotNotesScope& operator=(const BlindSpotNotesScope&) = delete;
};

// Re-enables "interrupts" on every way out of a timing window, exceptions included.
class TimingWindowGuard {
 public:
  TimingWindowGuard() = default;
  ~TimingWindowGuard() {
    if (in_timing_window()) enable();
  }
  TimingWindowGuard(const TimingWindowGuard&) = delete;
  TimingWindowGuard& operator=(const TimingWindowGuard&) = delete;
};

}  // namespace dubrec
