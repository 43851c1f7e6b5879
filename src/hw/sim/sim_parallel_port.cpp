#include "hw/sim/sim_parallel_port.h"

namespace dubrec {
namespace {

// The bits of `mask` set where the pin is high.
uint8_t pins(const CableWiring& w, const LineLevels& l) {
  return uint8_t((l.read ? w.read_mask : 0) | (l.sense ? w.sense_mask : 0));
}

}  // namespace

void SimParallelPort::update(const LineLevels& levels) {
  const CableWiring& w = *wiring_;
  uint8_t wired = uint8_t(w.read_mask | w.sense_mask);
  uint8_t high = pins(w, levels);

  status_ = kIdleStatus;
  if (w.reg == LineRegister::status) status_ = uint8_t((kIdleStatus & ~wired) | high);

  // Pins of the inverted outputs: low where the latch drives them, else where the cable
  // pulls them low; unwired released pins stay high.
  uint8_t released = uint8_t(kControlInvertedPins & ~latch_);
  uint8_t low_pins = uint8_t(kControlInvertedPins & latch_);
  if (w.reg == LineRegister::control) low_pins |= uint8_t(released & wired & ~high);
  control_ =
      uint8_t(kControlReadsHigh | (latch_ & kControlLatchBits & ~kControlInvertedPins) | low_pins);
}

}  // namespace dubrec
