// The parallel port the datasette hangs on: the status register (base + 1) and the
// control register (base + 2), with the lines placed by the cable's wiring.
//
// Bits that carry no datasette line:
// - status: bits 0..6 read 1 (reserved bits and pulled-up inputs), bit 7 reads 0 (the
//   BUSY input is inverted by the port and its pin is pulled up); 0x7F in all.
// - control: bits 6 and 7 read 1; bits 0..5 read back the last value written, except
//   that bits 0, 1 and 3 drive open-collector pins through an inverter: a 1 pulls the pin
//   low (the bit reads 1 whatever the cable does), a 0 releases it, and the bit then reads
//   the inverse of the pin. The X1541 cable drives the pins of bits 1 (read) and 0 (sense),
//   so they become visible once 0x04 (bits 0, 1 and 3 clear, INIT high) is written.
//   Until the first write the control latch holds kPowerOnControl, which drives them.
//   A port of the latch kind (port_kind.h) reads bits 0..5 back as written, whatever the pins.
// - The XE1541 and XA1541 hold the datasette's lines low once control is written with
//   anything but their released state (the other cable's, say).
#pragma once

#include <cstdint>

#include "hw/sim/cable_wiring.h"
#include "hw/sim/line_schedule.h"
#include "hw/sim/port_kind.h"

namespace dubrec {

inline constexpr uint8_t kIdleStatus = 0x7F;
inline constexpr uint8_t kControlReadsHigh = 0xC0;
inline constexpr uint8_t kControlLatchBits = 0x3F;
inline constexpr uint8_t kControlInvertedPins = 0x0B;  // bits 0, 1, 3
inline constexpr uint8_t kPowerOnControl = 0x0F;

class SimParallelPort {
 public:
  explicit SimParallelPort(const CableWiring& wiring) : wiring_(&wiring) { update({}); }

  const CableWiring& wiring() const { return *wiring_; }
  void set_wiring(const CableWiring& wiring, const LineLevels& levels) {
    wiring_ = &wiring;
    update(levels);
  }
  void set_control_readback(ControlReadback readback, const LineLevels& levels) {
    readback_ = readback;
    update(levels);
  }
  // The claim of a port with an IRQ switches its ACK interrupt on (control bit 4).
  void enable_ack_interrupt(const LineLevels& levels) {
    write_control(latch_ | kAckInterruptEnable, levels);
  }
  bool ack_interrupt_enabled() const { return (latch_ & kAckInterruptEnable) != 0; }

  // Recomputes both registers after a change of the lines.
  void update(const LineLevels& levels);

  uint8_t status() const { return status_; }
  uint8_t control() const { return control_; }
  void write_control(uint8_t value, const LineLevels& levels) {
    latch_ = value;
    written_ = true;
    update(levels);
  }
  uint8_t control_latch() const { return latch_; }

 private:
  const CableWiring* wiring_;
  ControlReadback readback_ = ControlReadback::pins;
  uint8_t latch_ = kPowerOnControl;
  bool written_ = false;
  uint8_t status_ = kIdleStatus;
  uint8_t control_ = 0;
};

}  // namespace dubrec
