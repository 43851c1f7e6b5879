// Bits and bytes of a turbo format from a tape's units: three limits give each pulse length
// its bit, and say which lengths are read errors; pauses end the reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "check/tape_units.h"
#include "check/turbo/format.h"

namespace dubrec {

// Turbo formats are timed in C64 PAL cycles; the TAP counts cycles of its own clock.
inline constexpr double kTurboClockHz = 985248;

// A pulse is a read error when it lies further than this from the length its bit should
// have (TAP units, on the side away from the threshold).
inline constexpr double kToleranceUnits = 10;

// What a pulse length means: its bit (the side of the threshold it is on), whether it is
// further from that bit's length than allowed, and whether it is a pause.
enum : uint8_t { kPulseOne = 1, kPulseMisfit = 2, kPulsePause = 4 };

class TurboClasses {
 public:
  // `scale` stretches the format's lengths to the tape's: the clock ratio times the
  // measured pulse length over the format's.
  void set(const TurboFormat& f, double scale);
  uint8_t operator()(uint8_t unit) const { return table_[unit]; }
  // Units from `low` to `high` fit; from `threshold` on they are bit 1.
  uint8_t low() const { return low_; }
  uint8_t threshold() const { return threshold_; }
  uint8_t high() const { return high_; }
  double scale() const { return scale_; }

 private:
  std::array<uint8_t, 256> table_{};
  double scale_ = 1;
  uint8_t low_ = 0, threshold_ = 0, high_ = 0;
};

// Reads bits and bytes from `pos` on, and never at or past `end`. A pulse of no class
// counts as a read error and gives the bit of its side of the threshold; a pause, or
// `end`, stops the reading with `cut_off()` set and leaves the pulse unread.
// The bits of 8 pulses from which of them are bit 1 (a byte of all ones per such pulse, the
// first pulse lowest), in the order they stand for.
inline uint8_t gather_bits(uint64_t lanes, BitOrder order) {
  uint64_t ones = lanes & 0x0101010101010101ull;
  // Each lane's bit lands in its own place of the top byte: lane k at bit k, or at 7 - k.
  uint64_t spread = order == BitOrder::lsb_first ? 0x0102040810204080ull : 0x8040201008040201ull;
  return uint8_t((ones * spread) >> 56);
}

class TurboReader {
 public:
  TurboReader(const TapeUnits& tape, size_t end, size_t pos) : t_(&tape), end_(end), pos_(pos) {}

  void use(const TurboClasses* classes, BitOrder order, uint8_t lead_bits) {
    cls_ = classes;
    order_ = order;
    lead_bits_ = lead_bits;
  }

  // 0 or 1, or -1 when the reading stops.
  int bit();
  std::optional<uint8_t> byte();
  // Bytes into `out` until it is full or the reading stops; false if it stopped.
  bool bytes(std::span<uint8_t> out);
  // Up to `n` bytes, each given to `take`; false if the reading stopped before. The loop for
  // the data of a block, which is most of a tape: inline, 8 pulses a step where they fit.
  template <typename Take>
  bool each_byte(size_t n, Take take) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t v;
      if (lead_bits_ == 0 && fast_byte(v)) {
        take(v);
        continue;
      }
      std::optional<uint8_t> slow = byte();
      if (!slow) return false;
      take(*slow);
    }
    return true;
  }

  size_t pos() const { return pos_; }
  uint64_t cycles() const { return t_->cycles_at(pos_); }
  size_t end() const { return end_; }
  bool cut_off() const { return cut_; }
  uint32_t read_errors() const { return errors_; }
  uint64_t first_error_cycles() const { return errors_ ? first_error_cycles_ : 0; }
  BitOrder order() const { return order_; }
  uint8_t lead_bits() const { return lead_bits_; }
  const TurboClasses& classes() const { return *cls_; }
  const TapeUnits& tape() const { return *t_; }

  // Forgets the errors counted so far (a pilot's, before its block starts).
  void clear_errors() { errors_ = 0; }
  // For formats whose pulses are not one bit each and which class them themselves: a read
  // error at pulse `at` (one of no class, or a lone half of a pair), a move past pulses read
  // elsewhere, and a stop where such a reading met a pause or the end.
  void error_at(size_t at) { misfit(at); }
  void skip(size_t pulses) { pos_ += pulses; }
  void stop() { cut_ = true; }

 private:
  // Its time is taken now, while the window is here.
  void misfit(size_t at) {
    if (errors_++ == 0) first_error_cycles_ = t_->cycles_at(at);
  }
  bool fast_byte(uint8_t& value) {
    if (pos_ + 8 > end_) return false;
    Units8 x;
    std::memcpy(&x, t_->at(pos_, 8), sizeof x);
    uint64_t fits = lanes_of((x >= all_of(cls_->low())) & (x <= all_of(cls_->high())));
    if (fits != ~uint64_t(0)) return false;
    value = gather_bits(lanes_of(x >= all_of(cls_->threshold())), order_);
    pos_ += 8;
    return true;
  }
  // Eight units side by side; GCC and Clang turn the comparisons into vector instructions.
  typedef uint8_t Units8 __attribute__((vector_size(8)));
  static Units8 all_of(uint8_t v) { return Units8{v, v, v, v, v, v, v, v}; }
  template <typename V>
  static uint64_t lanes_of(V v) {
    uint64_t m;
    static_assert(sizeof v == sizeof m);
    std::memcpy(&m, &v, sizeof m);
    return m;
  }

  const TapeUnits* t_;
  size_t end_;
  size_t pos_;
  const TurboClasses* cls_ = nullptr;
  BitOrder order_ = BitOrder::msb_first;
  uint8_t lead_bits_ = 0;
  bool cut_ = false;
  uint32_t errors_ = 0;
  uint64_t first_error_cycles_ = 0;
};

}  // namespace dubrec
