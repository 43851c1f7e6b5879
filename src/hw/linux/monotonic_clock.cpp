/*
 * Reads CLOCK_MONOTONIC_RAW as one count of nanoseconds, through a single shared object.
 */
#include "hw/linux/monotonic_clock.h"

#include <time.h>

namespace dubrec {
namespace {

class RawMonotonicClock : public MonotonicClock {
 public:
  uint64_t now_ns() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    // Widened before multiplying: 5 s and 20 ns give 5000000020, beyond 32 bits.
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
  }
};

}  // namespace

MonotonicClock& raw_monotonic_clock() {
  static RawMonotonicClock clock;
  return clock;
}

}  // namespace dubrec
