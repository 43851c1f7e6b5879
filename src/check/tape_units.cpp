/*
 * Keeps a sliding window of 65536 waves as clamped one-byte units with running cycle totals. A
 * read outside it goes to move_to, which puts the new base up to 4096 waves back, works out the
 * cycles there and has fill rebuild units and marks. The const methods change this shared state,
 * so threads must not use one object at once.
 */
#include "check/tape_units.h"

#include <algorithm>

namespace dubrec {

uint64_t TapeUnits::sum(size_t from, size_t to) const {
  uint64_t c = 0;
  for (size_t i = from; i < to; ++i)
    c += waves_[i];
  return c;
}

void TapeUnits::fill() const {
  const size_t n = waves_.size();
  auto unit = [this, n](size_t i) {
    return i < n ? uint8_t(std::min<uint64_t>(waves_[i] >> 3, kPauseUnit)) : kPauseUnit;
  };
  uint8_t* u = units_.data() + kReach;
  for (size_t k = 1; k <= kReach; ++k)
    u[-ptrdiff_t(k)] = base_ >= k ? unit(base_ - k) : kPauseUnit;
  uint64_t c = base_cycles_;
  for (size_t m = 0; m * kMarkEvery < kWindow; ++m) {
    marks_[m] = c;
    size_t from = base_ + m * kMarkEvery;
    size_t to = std::min(n, from + kMarkEvery);
    size_t k = m * kMarkEvery;
    for (size_t i = from; i < to; ++i, ++k) {
      uint64_t w = waves_[i];
      u[k] = uint8_t(std::min<uint64_t>(w >> 3, kPauseUnit));
      c += w;
    }
    for (; k < (m + 1) * kMarkEvery; ++k)
      u[k] = kPauseUnit;
  }
  marks_[kWindow / kMarkEvery] = c;
  for (size_t k = 0; k < kReach; ++k)
    u[kWindow + k] = unit(base_ + kWindow + k);
  filled_ = true;
}

uint64_t TapeUnits::cycles_at(size_t i) const {
  if (!filled_ || i < base_ || i > base_ + kWindow) move_to(i);
  size_t m = (i - base_) / kMarkEvery;
  return marks_[m] + sum(base_ + m * kMarkEvery, i);
}

void TapeUnits::move_to(size_t i) const {
  size_t base = i > kBack ? i - kBack : 0;
  uint64_t cycles;
  if (!filled_) {
    cycles = sum(0, base);
  } else if (base >= base_) {
    size_t known = std::min(base, base_ + kWindow);
    // `known` lies within the filled window, so this call cannot come back into move_to.
    cycles = cycles_at(known) + sum(known, base);
  } else {
    cycles = base_cycles_ - sum(base, base_);
  }
  // The base changes only now, because the sums above need the old one.
  base_ = base;
  base_cycles_ = cycles;
  fill();
}

void TapeUnits::start_at(size_t i, uint64_t cycles) const {
  base_ = i > kBack ? i - kBack : 0;
  base_cycles_ = cycles - sum(base_, i);
  fill();
}

}  // namespace dubrec
