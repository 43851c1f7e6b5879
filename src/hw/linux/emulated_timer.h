// Channel 0 of an 8254 timer, emulated from a monotonic clock with the ports' own meaning.
// The real PIT is never touched: user space may not program it, and on many modern PCs it
// is stopped or gated off anyway. Every latch is also shown to the machine's blind-spot
// watch, with the time it was taken at.
#pragma once

#include <cstdint>

#include "base/units.h"
#include "hw/blind_spot_watch.h"
#include "hw/linux/monotonic_clock.h"

namespace dubrec {

// Whole timer ticks in `ns` nanoseconds, exact for any 64-bit span: the seconds and the
// rest are scaled apart, so the product never overflows and nothing is summed up.
constexpr uint64_t ticks_after(uint64_t ns) {
  return ns / kNsPerSecond * kTimerHz + ns % kNsPerSecond * kTimerHz / kNsPerSecond;
}

class EmulatedTimer {
 public:
  explicit EmulatedTimer(MonotonicClock& clock);

  static bool serves_write(uint16_t port) {
    return port == kTimerCommandPort || port == kTimerChannel0Port;
  }
  static bool serves_read(uint16_t port) {
    return port == kTimerChannel0Port || port == kSystemControlPort;
  }

  // Port 0x43 takes the mode word 0x34 and the latch command 0x00; port 0x40 takes the
  // reload value, low byte then high byte (0 means 65536). Anything else is an internal
  // error (fail).
  void write(uint16_t port, uint8_t value);
  // Port 0x40 gives the latched (or else the running) count, low byte then high byte;
  // port 0x61 gives a system control value whose only use is the bus delay of the read.
  uint8_t read(uint16_t port);

  // Latches are shown to `watch` while it is armed (nullptr: to none).
  void show_latches_to(BlindSpotWatch* watch) { watch_ = watch; }

 private:
  uint64_t now();
  // The count at `ns`: in mode 2 it runs reload, reload - 1, ..., 1 and starts over, so
  // with the reload 65536 it is -(ticks since the load) mod 65536.
  uint16_t count_at(uint64_t ns) const;
  void latch();

  MonotonicClock& clock_;
  uint64_t last_clock_ns_ = 0;

  uint64_t load_ns_ = 0;
  uint32_t reload_ = kTimerTurn;
  bool loading_ = false;     // mode word written, reload not complete: count held
  uint16_t held_count_ = 0;  // the count while loading_
  bool write_high_next_ = false;
  uint8_t reload_low_ = 0;

  bool latched_ = false;
  uint16_t latched_count_ = 0;
  bool read_high_next_ = false;

  BlindSpotWatch* watch_ = nullptr;
};

}  // namespace dubrec
