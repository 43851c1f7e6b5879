// A tape's waves as TAP units, one byte each, for scanners that look at every wave: they
// read 8 or 16 at a time, and a byte is an eighth of a wave in cycles. The units are made
// in a window that follows the reading (a whole tape of them would cost more to allocate
// than to scan), and the window keeps the cycles every 64 waves, so that the time of any
// wave in it is a few additions away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dubrec {

// Waves of this many units and more are pauses (over 2 ms at C64 clock): no turbo bit is
// that long.
inline constexpr uint8_t kPauseUnit = 255;

class TapeUnits {
 public:
  // Before the first wave and after the last lie pauses, as far as a read may reach.
  static constexpr size_t kReach = 32;

  explicit TapeUnits(std::span<const uint64_t> waves) : waves_(waves) {}

  size_t size() const { return waves_.size(); }
  std::span<const uint64_t> waves() const { return waves_; }

  uint8_t operator[](size_t i) const { return *at(i, 1); }
  // Units i .. i + n - 1 (n <= kReach), with kReach more on either side; the pointer holds
  // until the next call.
  const uint8_t* at(size_t i, size_t n) const {
    if (!filled_ || i < base_ || i + n > base_ + kWindow) move_to(i);
    return units_.data() + kReach + (i - base_);
  }
  // Cycles from the start of the tape to the start of wave `i` (i <= size()).
  uint64_t cycles_at(size_t i) const;
  // Where a range to scan starts, and its cycles (known from elsewhere): the window moves
  // there without adding up the waves before it.
  void start_at(size_t i, uint64_t cycles) const;

 private:
  static constexpr size_t kWindow = size_t(1) << 16;
  static constexpr size_t kBack = 4096;  // kept behind a new window's start, for short steps back
  static constexpr size_t kMarkEvery = 64;

  void move_to(size_t i) const;
  void fill() const;
  uint64_t sum(size_t from, size_t to) const;

  std::span<const uint64_t> waves_;
  // Units of waves [base_ - kReach, base_ + kWindow + kReach), and the cycles before every
  // 64th wave from base_ on.
  mutable size_t base_ = 0;
  mutable uint64_t base_cycles_ = 0;
  mutable bool filled_ = false;
  mutable std::vector<uint8_t> units_ = std::vector<uint8_t>(kWindow + 2 * kReach);
  mutable std::vector<uint64_t> marks_ = std::vector<uint64_t>(kWindow / kMarkEvery + 1);
};

}  // namespace dubrec
