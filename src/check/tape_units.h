// A tape's waves as TAP units, one byte each, for scanners that look at every wave: they
// read 8 or 16 at a time, and a byte is an eighth of a wave in cycles. The units are made
// in a window that follows the reading, and the window keeps the cycles every 64 waves, so
// that the time of any wave in it is a few additions away.
//
// Filling the window means fetching the tape's waves from memory, 8 bytes each, which is
// most of what the turbo scan costs on a long tape. Where another pass reads every wave
// anyway (the ROM copy scan), it makes the units of the tape as it goes (WholeUnits), all but
// those of the ROM copies, which the turbo scan never reads, while the waves are in the
// cache; the scanners read those, and the waves are fetched once rather than twice, for one
// byte more per wave while the check runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dubrec {

// Waves of this many units and more are pauses (over 2 ms at C64 clock): no turbo bit is
// that long.
inline constexpr uint8_t kPauseUnit = 255;

// The units of the waves of a tape and the cycles before every 64th wave, made front to
// back by whoever reads the waves: extend_to() makes them up to a wave, from the waves it
// is given (the same each time); skip_to() leaves out a stretch no scanner will read (a ROM
// copy). What is made lies in stretches, each from a mark to a mark (or the tape's end).
class WholeUnits {
 public:
  static constexpr size_t kReach = 32;  // as TapeUnits::kReach
  static constexpr size_t kMarkEvery = 64;

  struct Stretch {
    size_t begin = 0, end = 0;
  };

  explicit WholeUnits(std::span<const uint64_t> waves);

  // Makes the units of the waves up to `to` (rounded up to the next mark, at most all).
  void extend_to(size_t to) {
    if (to > done_) extend(to);
  }
  // Leaves out the waves from where the units have got to as far as kReach before `i`, and
  // goes on from there; `cycles` is the time at `i`.
  void skip_to(size_t i, uint64_t cycles);
  bool complete() const { return done_ == waves_.size(); }

  // The stretch made that holds waves [from, to), if any; before the first wave and after
  // the last lie pauses, which count as made.
  std::optional<Stretch> made(size_t from, size_t to) const;

  // Units i - kReach .. i + n + kReach (n <= kReach), all of them made; pauses outside the
  // tape.
  const uint8_t* at(size_t i) const {
    if (i > waves_.size() + kReach) return pauses_ + kReach;
    return units_.get() + kReach + i;
  }
  // i in a stretch made, its end included.
  uint64_t cycles_at(size_t i) const {
    size_t m = i / kMarkEvery;
    uint64_t c = marks_[m];
    for (size_t k = m * kMarkEvery; k < i; ++k)
      c += waves_[k];
    return c;
  }

 private:
  void extend(size_t to);

  std::span<const uint64_t> waves_;
  size_t done_ = 0;
  uint64_t cycles_ = 0;
  std::vector<Stretch> made_;  // those before the one being made, which starts at from_
  size_t from_ = 0;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  // Waves [-kReach, size + 3 kReach); unset where they are not made.
  std::unique_ptr<uint8_t[], Free> units_;
  std::unique_ptr<uint64_t[], Free> marks_;  // size / kMarkEvery + 1 of them
  uint8_t pauses_[3 * kReach];
};

class TapeUnits {
 public:
  // Before the first wave and after the last lie pauses, as far as a read may reach.
  static constexpr size_t kReach = 32;
  static_assert(kReach == WholeUnits::kReach);

  explicit TapeUnits(std::span<const uint64_t> waves) : waves_(waves) {}
  // The units of `whole`, made complete from the same waves.
  TapeUnits(std::span<const uint64_t> waves, const WholeUnits& whole)
      : waves_(waves), whole_(&whole) {}

  size_t size() const { return waves_.size(); }
  std::span<const uint64_t> waves() const { return waves_; }

  uint8_t operator[](size_t i) const { return *at(i, 1); }
  // Units i .. i + n - 1 (n <= kReach), with kReach more on either side; the pointer holds
  // until the next call.
  const uint8_t* at(size_t i, size_t n) const {
    if (i >= made_from_ && i + n <= made_to_) return made_units_ + i;
    if (whole_ && find_made(i, n)) return whole_->at(i);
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
  // Whether units i - kReach .. i + n + kReach are made in whole_; if so the next reads
  // near them look no further.
  bool find_made(size_t i, size_t n) const;
  bool cycles_made(size_t i) const;
  void fill() const;
  uint64_t sum(size_t from, size_t to) const;

  std::span<const uint64_t> waves_;
  // Where set, its units are read where they are made, and the window only elsewhere.
  const WholeUnits* whole_ = nullptr;
  // The reads from i with i >= made_from_ and i + n <= made_to_ are made, at made_units_ +
  // i, and so are the cycles of [cycles_from_, cycles_to_].
  mutable const uint8_t* made_units_ = nullptr;
  mutable size_t made_from_ = 1, made_to_ = 0;
  mutable size_t cycles_from_ = 1, cycles_to_ = 0;
  // Units of waves [base_ - kReach, base_ + kWindow + kReach), and the cycles before every
  // 64th wave from base_ on.
  mutable size_t base_ = 0;
  mutable uint64_t base_cycles_ = 0;
  mutable bool filled_ = false;
  mutable std::vector<uint8_t> units_;
  mutable std::vector<uint64_t> marks_;
};

}  // namespace dubrec
