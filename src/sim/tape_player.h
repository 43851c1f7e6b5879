// The datasette's read head: the edges of the read line for a tape signal that starts at
// a given virtual time. Each edge time is computed from the cycles counted from the start
// of the signal, so no rounding adds up over a long tape: an edge C cycles (or C/2, the
// middle of a full wave) into the signal lies at start + floor(C * units per second / hz),
// and at start + floor(C * units per second / (hz * speed)) when the motor runs at a speed
// other than the nominal one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/sim/sim_time.h"
#include "sim/tape_signal.h"

namespace dubrec {

inline constexpr uint32_t kNominalSpeedPpm = 1000000;

// How one play of the tape goes: where the head is when PLAY is pressed and how fast the
// motor turns. A real datasette never starts twice at the same point, nor runs at exactly
// its nominal speed.
struct TapeMotion {
  size_t first_pulse = 0;                 // the pulses before it are not played
  uint32_t speed_ppm = kNominalSpeedPpm;  // millionths of the nominal speed; above plays faster
  bool operator==(const TapeMotion&) const = default;
};

class TapePlayer {
 public:
  // `signal` must outlive the player. Before `start` the read line is high; at `start` the
  // pulse `motion.first_pulse` begins. A speed_ppm of 0 is taken as the nominal speed.
  TapePlayer(const TapeSignal& signal, SimTime start, TapeMotion motion = {});

  // The next change of the read line (its time and new level); false after the last. The
  // last pulse played ends with an edge of its own, as the next wave or the noise after
  // it would end it on a real tape: a full-wave signal falls at the end of its last pulse,
  // a half-wave signal rises or falls at the end of its last phase. Half-wave phases keep
  // the level of their place on the tape (even entries low), whatever the first pulse
  // played.
  bool next(SimTime& at, uint8_t& level);

  SimTime start() const { return start_; }
  // When the last pulse is over.
  SimTime end() const { return end_; }
  // The edges next() gives in all.
  uint64_t edge_count() const { return edge_count_; }

 private:
  SimTime at_half_cycles(uint64_t half_cycles) const {
    // Half cycles of the hz clock at speed_ppm / 10^6: the 128-bit product stays exact
    // for any tape length and speed.
    using u128 = unsigned __int128;
    return start_ + SimTime(u128(half_cycles) * kSimUnitsPerSecond * kNominalSpeedPpm /
                            (u128(2) * signal_->clock_hz * speed_ppm_));
  }

  const TapeSignal* signal_;
  SimTime start_;
  uint32_t speed_ppm_;
  SimTime end_;
  uint64_t edge_count_ = 0;
  size_t index_;
  uint64_t cycles_before_ = 0;  // cycles of the pulses played before index_
  bool rise_next_ = false;      // full wave: the rise of pulse index_ is due
  bool closed_ = false;         // no closing edge is (any longer) due
};

}  // namespace dubrec
