#include "hw/sim/sim_parallel_port.h"

namespace dubrec {
namespace {

// The control bits that drive the cable's lines.
constexpr uint8_t kControlLowBits = 0x0F;

// The bits of `mask` set where the pin is high.
uint8_t pins(const CableWiring& w, const LineLevels& l) {
  return uint8_t((l.read ? w.read_mask : 0) | (l.sense ? w.sense_mask : 0));
}

}  // namespace

void SimParallelPort::update(const LineLevels& levels) {
  const CableWiring& w = *wiring_;
  uint8_t wired = uint8_t(w.read_mask | w.sense_mask);
  bool held_low = written_ && w.released_control >= 0 &&
                  (latch_ & kControlLowBits) != uint8_t(w.released_control);
  uint8_t high = held_low ? 0 : pins(w, levels);

  status_ = kIdleStatus;
  if (w.reg == LineRegister::status) status_ = uint8_t((kIdleStatus & ~wired) | high);

  // Pins of the inverted outputs: low where the latch drives them, else where the cable
  // pulls them low; unwired released pins stay high.
  uint8_t released = uint8_t(kControlInvertedPins & ~latch_);
  uint8_t low_pins = uint8_t(kControlInvertedPins & latch_);
  if (w.reg == LineRegister::control) low_pins |= uint8_t(released & wired & ~high);
  control_ = readback_ == ControlReadback::latch
                 ? uint8_t(kControlReadsHigh | (latch_ & kControlLatchBits))
                 : uint8_t(kControlReadsHigh |
                           (latch_ & kControlLatchBits & ~kControlInvertedPins) | low_pins);
}

}  // namespace dubrec
