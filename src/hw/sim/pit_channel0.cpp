#include "hw/sim/pit_channel0.h"

#include "base/units.h"
#include "hw/sim/sim_fault.h"

namespace dubrec {

void PitChannel0::write_command(uint8_t command, SimTime now) {
  if (command == kTimerLatchChannel0) {
    if (state_ != State::counting)
      sim_fault("timer latch command (0x00 to port 0x43) before channel 0 was started");
    // A real 8254 ignores a second latch until the first is read; a program that does
    // this has lost track of its reads, so it is refused.
    if (latch_ != Latch::none)
      sim_fault("timer latch command while the previous latched count is still unread");
    latched_ = count_at(now);
    latch_ = Latch::low_next;
    return;
  }
  if (command == kTimerModeRateGenerator) {
    // Writing the mode word stops the count until the full reload value is written.
    state_ = State::want_low;
    latch_ = Latch::none;
    return;
  }
  sim_fault("timer command 0x%02X to port 0x43 is not simulated (only 0x34 and 0x00 are)", command);
}

void PitChannel0::write_data(uint8_t value, SimTime now) {
  switch (state_) {
    case State::want_low:
      reload_low_ = value;
      state_ = State::want_high;
      return;
    case State::want_high: {
      uint32_t n = uint32_t(reload_low_) | uint32_t(value) << 8;
      reload_ = n == 0 ? 65536 : n;
      load_time_ = now;
      state_ = State::counting;
      return;
    }
    default:
      sim_fault("write 0x%02X to port 0x40 without a preceding mode word 0x34", value);
  }
}

uint8_t PitChannel0::read_data() {
  switch (latch_) {
    case Latch::low_next:
      latch_ = Latch::high_next;
      return uint8_t(latched_);
    case Latch::high_next:
      latch_ = Latch::none;
      return uint8_t(latched_ >> 8);
    default:
      sim_fault("read of port 0x40 without a latched count (latch with 0x00 to port 0x43 first)");
  }
}

uint16_t PitChannel0::count_at(SimTime now) const {
  uint64_t ticks = sim_to_ticks(now - load_time_);
  // 65536 is the reload the program uses; the mask spares the division.
  uint32_t into_turn = reload_ == 65536 ? uint32_t(ticks & 0xFFFF) : uint32_t(ticks % reload_);
  return uint16_t(reload_ - into_turn);
}

}  // namespace dubrec
