#include "hw/machine.h"

#include "hw/stop_request.h"

#include <cstdio>
#include <cstdlib>

namespace dubrec {
namespace {

Machine* installed = nullptr;
bool window_open = false;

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
  clear_stop_request();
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
