/*
 * Reads and writes the port's registers at fixed offsets from its base address.
 */
#include "hw/linux/direct_port.h"

#include "base/units.h"

namespace dubrec {

DirectPort::DirectPort(IoPorts& io, uint16_t base, std::unique_ptr<PortBackend> claim)
    : io_(io), base_(base), claim_(std::move(claim)) {}

// The body runs before the members are destroyed, so port access ends while claim_ is still held.
DirectPort::~DirectPort() {
  io_.release(base_, kParallelPortSpan);
}

uint8_t DirectPort::read_status() {
  return io_.in(uint16_t(base_ + kStatusOffset));
}
uint8_t DirectPort::read_control() {
  return io_.in(uint16_t(base_ + kControlOffset));
}
void DirectPort::write_control(uint8_t value) {
  io_.out(uint16_t(base_ + kControlOffset), value);
}

}  // namespace dubrec
