// Channel 0 of the 8254 as the capture's clock: a free 16-bit down-counter at 1193182 Hz.
#pragma once

#include <cstdint>

namespace dubrec {

struct TimerReading {
  uint8_t low;
  uint8_t high;
};

// Mode 2, low then high byte, binary, reload 0 (= 65536): the count runs 65535..0 and on.
void start_timer();

// Latch, low byte, port 0x61, high byte: always these four accesses, in this order. The
// read of 0x61 between the bytes gives the latch time to settle on slow buses.
TimerReading read_timer();

}  // namespace dubrec
