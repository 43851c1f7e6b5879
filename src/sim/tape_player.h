// The datasette's read head: the edges of the read line for a tape signal that starts at
// a given virtual time. Each edge time is computed from the cycles counted from the start
// of the signal, so no rounding adds up over a long tape: an edge C cycles (or C/2, the
// middle of a full wave) into the signal lies at start + floor(C * units per second / hz).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/sim/sim_time.h"
#include "sim/tape_signal.h"

namespace dubrec {

class TapePlayer {
 public:
  // `signal` must outlive the player. Before `start` the read line is high.
  TapePlayer(const TapeSignal& signal, SimTime start);

  // The next change of the read line (its time and new level); false after the last. A
  // half-wave signal that ends in a low phase gets a rise at its end, so that its last
  // phase has an end too; a full-wave signal ends high after its last rise.
  bool next(SimTime& at, uint8_t& level);

  SimTime start() const { return start_; }
  // When the last pulse is over.
  SimTime end() const { return end_; }

 private:
  SimTime at_half_cycles(uint64_t half_cycles) const {
    return start_ + sim_half_cycles(half_cycles, signal_->clock_hz);
  }

  const TapeSignal* signal_;
  SimTime start_;
  SimTime end_;
  size_t index_ = 0;
  uint64_t cycles_before_ = 0;  // cycles of the pulses before index_
  bool rise_next_ = false;      // full wave: the rise of pulse index_ is due
  bool closed_ = false;         // half wave: the closing rise has been given
};

}  // namespace dubrec
