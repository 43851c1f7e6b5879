#include "hw/linux/monotonic_clock.h"

#include <time.h>

namespace dubrec {
namespace {

class RawMonotonicClock : public MonotonicClock {
 public:
  uint64_t now_ns() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
  }
  // clock_nanosleep cannot sleep on CLOCK_MONOTONIC_RAW; the lengths of the two clocks differ
  // by a few parts in a million. A signal that ends the sleep early only shortens it. A
  // real-time thread sleeps without the timer slack of ordinary ones.
  void sleep_ns(uint64_t ns) override {
    timespec ts{time_t(ns / 1000000000u), long(ns % 1000000000u)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
  }
};

}  // namespace

MonotonicClock& raw_monotonic_clock() {
  static RawMonotonicClock clock;
  return clock;
}

}  // namespace dubrec
