// The clock the emulated timer counts from. Tests give it a clock they move by hand.
#pragma once

#include <cstdint>

namespace dubrec {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Nanoseconds since an arbitrary start; never goes back.
  virtual uint64_t now_ns() = 0;
  // Gives the CPU away for about `ns` (the capture that gives way between edges). The time
  // it took is what now_ns tells afterwards.
  virtual void sleep_ns(uint64_t ns) = 0;
};

// CLOCK_MONOTONIC_RAW: not slewed by NTP, so tick lengths stay constant during a capture.
MonotonicClock& raw_monotonic_clock();

}  // namespace dubrec
