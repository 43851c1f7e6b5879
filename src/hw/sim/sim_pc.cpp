#include "hw/sim/sim_pc.h"

namespace dubrec {

SimPc::SimPc() { bios_[0] = 0x378; }

void SimPc::set_lpt(int n, uint16_t base) {
  if (n >= 1 && n <= kLptCount) bios_[n - 1] = base;
}

uint8_t SimPc::inp(uint16_t) { return 0xFF; }

void SimPc::outp(uint16_t, uint8_t) {}

void SimPc::delay(unsigned milliseconds) { elapsed_ms_ += milliseconds; }

uint8_t* SimPc::allocate_capture_buffer(size_t size) {
  if (memory_limit_ && size > *memory_limit_) return nullptr;
  return Machine::allocate_capture_buffer(size);
}

}  // namespace dubrec
