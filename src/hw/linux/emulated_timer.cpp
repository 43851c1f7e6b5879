#include "hw/linux/emulated_timer.h"

#include "hw/linux/port_refusal.h"

namespace dubrec {
namespace {

// Port 0x61 of a PC: bit 5 is the output of timer channel 2 (high while the speaker gate is
// off), bit 4 the memory refresh request, which toggles every 15.085 us.
constexpr uint8_t kSystemControlIdle = 0x20;
constexpr uint8_t kRefreshToggleBit = 0x10;
constexpr uint64_t kRefreshToggleNs = 15085;

// Latch commands carry the channel in bits 7-6 and 00 in bits 5-4; bits 3-0 do not matter.
constexpr uint8_t kLatchCommandMask = 0xF0;

}  // namespace

EmulatedTimer::EmulatedTimer(MonotonicClock& clock) : clock_(clock) {
  // Until the program sets it up, the channel runs as the BIOS leaves it: a full turn of
  // 65536 ticks, counted from now.
  load_ns_ = now();
}

uint64_t EmulatedTimer::now() {
  last_clock_ns_ = clock_.now_ns();
  return last_clock_ns_;
}

uint16_t EmulatedTimer::count_at(uint64_t ns) const {
  uint64_t ticks = ns > load_ns_ ? ticks_after(ns - load_ns_) : 0;
  if (reload_ == kTimerTurn) return uint16_t(0 - ticks);
  return uint16_t(reload_ - ticks % reload_);
}

void EmulatedTimer::write(uint16_t port, uint8_t value) {
  if (port == kTimerCommandPort) {
    if ((value & kLatchCommandMask) == kTimerLatchChannel0) {
      latch();
    } else if (value == kTimerModeRateGenerator) {
      held_count_ = count_at(now());
      loading_ = true;
      write_high_next_ = false;
      latched_ = false;
      read_high_next_ = false;
    } else {
      refuse_timer_command(value);
    }
    return;
  }
  if (port != kTimerChannel0Port) refuse_port(PortDirection::write, port);
  if (!write_high_next_) {
    reload_low_ = value;
    write_high_next_ = true;
    return;
  }
  uint32_t reload = uint32_t(value) << 8 | reload_low_;
  reload_ = reload == 0 ? kTimerTurn : reload;
  load_ns_ = now();
  loading_ = false;
  write_high_next_ = false;
}

void EmulatedTimer::latch() {
  uint64_t ns = now();
  // A second latch before both bytes were read keeps the first one, as on the 8254.
  if (!latched_) {
    latched_count_ = loading_ ? held_count_ : count_at(ns);
    latched_ = true;
  }
  if (watch_ && watch_->armed()) watch_->latch(ns, latched_count_);
}

uint8_t EmulatedTimer::read(uint16_t port) {
  if (port == kSystemControlPort) {
    bool refresh = (last_clock_ns_ / kRefreshToggleNs) & 1;
    return uint8_t(kSystemControlIdle | (refresh ? kRefreshToggleBit : 0));
  }
  if (port != kTimerChannel0Port) refuse_port(PortDirection::read, port);
  uint16_t count = latched_ ? latched_count_ : loading_ ? held_count_ : count_at(now());
  uint8_t byte = read_high_next_ ? uint8_t(count >> 8) : uint8_t(count);
  if (read_high_next_) latched_ = false;
  read_high_next_ = !read_high_next_;
  return byte;
}

}  // namespace dubrec
