// Channel 0 of the 8254 timer, as far as the program uses it: mode word 0x34, a reload
// value written low byte then high byte, and the counter-latch command with the latched
// count read low byte then high byte. Anything else is refused (sim_fault).
#pragma once

#include <cstdint>

#include "hw/sim/sim_time.h"

namespace dubrec {

class PitChannel0 {
 public:
  // Port 0x43.
  void write_command(uint8_t command, SimTime now);
  // Port 0x40.
  void write_data(uint8_t value, SimTime now);
  uint8_t read_data();

  // The count the channel shows at `now`, as a 16-bit value (65536 shows as 0). In mode 2
  // with reload N the count runs N, N-1, ..., 1, N, ...: one step per tick, starting at the
  // instant the high byte of the reload value was written.
  uint16_t count_at(SimTime now) const;

  // The count the last latch command took.
  uint16_t latched_count() const { return latched_; }

  bool counting() const { return state_ == State::counting; }
  // When the count was (re)loaded; valid while counting().
  SimTime load_time() const { return load_time_; }
  uint32_t reload() const { return reload_; }

 private:
  enum class State { unprogrammed, want_low, want_high, counting };
  enum class Latch { none, low_next, high_next };

  State state_ = State::unprogrammed;
  Latch latch_ = Latch::none;
  uint8_t reload_low_ = 0;
  uint32_t reload_ = 65536;  // 1..65536
  SimTime load_time_ = 0;
  uint16_t latched_ = 0;
};

}  // namespace dubrec
