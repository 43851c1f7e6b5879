#include "sim/tape_player.h"

#include <algorithm>

#include "hw/sim/line_schedule.h"

namespace dubrec {

TapePlayer::TapePlayer(const TapeSignal& signal, SimTime start, TapeMotion motion)
    : signal_(&signal),
      start_(start),
      speed_ppm_(motion.speed_ppm == 0 ? kNominalSpeedPpm : motion.speed_ppm),
      index_(std::min(motion.first_pulse, signal.pulses.size())) {
  const auto& pulses = signal.pulses;
  uint64_t total = 0;
  for (size_t i = index_; i < pulses.size(); ++i)
    total += pulses[i];
  end_ = at_half_cycles(2 * total);
  size_t played = pulses.size() - index_;
  closed_ = played == 0;
  edge_count_ = (signal.half_wave ? played : 2 * played) + !closed_;
}

bool TapePlayer::next(SimTime& at, uint8_t& level) {
  const auto& pulses = signal_->pulses;
  if (index_ >= pulses.size()) {
    if (closed_) return false;
    closed_ = true;
    at = end_;
    // After a low phase the line rises; after a high one (and a full wave) it falls.
    level = signal_->half_wave && pulses.size() % 2 == 1 ? kLineHigh : kLineLow;
    return true;
  }
  if (signal_->half_wave) {
    at = at_half_cycles(2 * cycles_before_);
    level = index_ % 2 == 0 ? kLineLow : kLineHigh;
    cycles_before_ += pulses[index_++];
    return true;
  }
  uint64_t length = pulses[index_];
  if (!rise_next_) {
    at = at_half_cycles(2 * cycles_before_);
    level = kLineLow;
    rise_next_ = true;
  } else {
    // The middle of the pulse, in half cycles so that odd lengths stay exact.
    at = at_half_cycles(2 * cycles_before_ + length);
    level = kLineHigh;
    rise_next_ = false;
    cycles_before_ += length;
    ++index_;
  }
  return true;
}

}  // namespace dubrec
