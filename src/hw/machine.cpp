#include "hw/machine.h"

#include "base/settings.h"
#include "hw/stop_request.h"

#include <cstdio>
#include <cstdlib>

namespace dubrec {
namespace {

// The shortest half wave of any tape format a datasette carries is well over 10 TAP units
// (the standard format's is 24, fast loaders' about 12); a blind spot shorter than this in a
// pass that stored nothing cannot have hidden one.
constexpr uint64_t kQuietSpotFloorUnits = 8;

Machine* installed = nullptr;
bool window_open = false;
bool window_stopped = false;

}  // namespace

Machine& machine() {
  if (!installed) {
    std::fputs("dubrec: internal error: no machine installed\n", stderr);
    std::abort();
  }
  return *installed;
}

void install_machine(Machine* m) {
  installed = m;
}

Machine* current_machine() {
  return installed;
}

bool in_timing_window() {
  return window_open;
}

// Ctrl-C inside the window ends the capture as though the tape had stopped, so that
// the recording made so far is written; outside it the signals keep their usual effect.
void disable() {
  clear_stop_request();
  arm_stop_signals();
  machine().disable();
  window_open = true;
}

// The capture has seen a stop request by now; one that comes later is the user's wish to
// end the program, taken up once the recording is written (see disarm_stop_signals).
void enable() {
  window_open = false;
  machine().enable();
  window_stopped = stop_requested();
  clear_stop_request();
}

bool last_window_was_stopped() {
  return window_stopped;
}

namespace {

uint64_t quiet_floor_in(uint64_t units_per_second) {
  return frequency ? kQuietSpotFloorUnits * units_per_second / frequency : UINT64_MAX;
}

}  // namespace

void Machine::arm_watch(uint64_t now, uint64_t units_per_second) {
  if (!blind_spot_log_) return;
  blind_spot_log_->clear();
  blind_spot_log_->units_per_second = units_per_second;
  // One TAP unit at the preset; at a frequency of 0 nothing is ever a unit long.
  blind_spot_log_->threshold = frequency ? units_per_second / frequency : UINT64_MAX;
  blind_spot_log_->quiet_floor = quiet_floor_in(units_per_second);
  watch_.arm(*blind_spot_log_, now);
}

void Machine::arm_give_way(uint64_t now, uint64_t units_per_second, double share, bool on_demand,
                           bool may_stop) {
  give_way_.arm({units_per_second, quiet_floor_in(units_per_second), share, on_demand, may_stop},
                now);
}

uint8_t* Machine::allocate_capture_buffer(size_t size) {
  auto* buffer = static_cast<uint8_t*>(std::calloc(size, 1));
  // Locking keeps the capture from page faults; a refusal only costs timing quality.
  if (buffer) lock_memory(buffer, size);
  return buffer;
}

void Machine::release_capture_buffer(uint8_t* buffer, size_t size) {
  if (!buffer) return;
  unlock_memory(buffer, size);
  std::free(buffer);
}

MachineScope::MachineScope(Machine& m) : previous_(installed) {
  installed = &m;
}
MachineScope::~MachineScope() {
  installed = previous_;
}

}  // namespace dubrec
