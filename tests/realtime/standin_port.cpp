/*
 * Each access reads the clock once at its start, acts on the simulated port, then spins out its
 * time; only status reads bring levels_ up to date, so control writes and the claim use the lines
 * last seen.
 */
#include "realtime/standin_port.h"

namespace dubrec::realtime {

StandinPort::StandinPort(RealtimeDatasette& datasette, const CableWiring& wiring,
                         uint32_t access_ns, MonotonicClock& clock)
    : datasette_(datasette), port_(wiring), access_ns_(access_ns), clock_(clock) {
  port_.update(levels_);
}

uint8_t StandinPort::read_status() {
  uint64_t now = clock_.now_ns();
  LineLevels levels = datasette_.read_at(now);
  if (!(levels == levels_)) {
    levels_ = levels;
    port_.update(levels_);
  }
  uint8_t value = port_.status();
  ++status_reads_;
  finish_access(now);
  return value;
}

namespace {

// The control bits that ppdev reads and writes.
constexpr uint8_t kPpdevControlBits = 0x0F;

}  // namespace

uint8_t StandinPort::read_control() {
  uint64_t now = clock_.now_ns();
  uint8_t value = port_.control_latch() & kPpdevControlBits;
  ++control_reads_;
  finish_access(now);
  return value;
}

void StandinPort::write_control(uint8_t value) {
  uint64_t now = clock_.now_ns();
  // Writing 0xF4 over a latch of 0x10 gives 0x14: the upper bits come from the latch.
  port_.write_control(
      uint8_t((port_.control_latch() & ~kPpdevControlBits) | (value & kPpdevControlBits)), levels_);
  ++control_writes_;
  finish_access(now);
}

void StandinPort::claim(bool has_irq) {
  if (has_irq) port_.enable_ack_interrupt(levels_);
}

void StandinPort::finish_access(uint64_t began) {
  // With access_ns_ at 0 the unsigned comparison fails at once, after one clock reading.
  while (clock_.now_ns() - began < access_ns_) {
  }
}

}  // namespace dubrec::realtime
