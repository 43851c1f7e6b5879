// Bits and bytes of a turbo format from a train of full waves: a table gives each pulse
// length its bit, and says which lengths are read errors and which are pauses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "check/turbo_format.h"

namespace dubrec {

// Turbo formats are timed in C64 PAL cycles; the TAP counts cycles of its own clock.
inline constexpr double kTurboClockHz = 985248;

// A pulse is a read error when it lies further than this from the length its bit should
// have (TAP units, on the side away from the threshold).
inline constexpr double kToleranceUnits = 10;

// A pulse of this many TAP units or more is a pause: it ends any block.
inline constexpr size_t kTurboPauseUnits = 256;

// What a pulse length means: its bit (the side of the threshold it is on), whether it is
// further from that bit's length than allowed, and whether it is a pause.
enum : uint8_t { kPulseOne = 1, kPulseMisfit = 2, kPulsePause = 4 };

class TurboClasses {
 public:
  // `scale` stretches the format's lengths to the tape's: the clock ratio times the
  // measured pulse length over the format's.
  void set(const TurboFormat& f, double scale);
  uint8_t operator()(uint64_t wave) const { return table_[index(wave)]; }
  static size_t index(uint64_t wave) {
    uint64_t u = wave >> 3;
    return size_t(u < kTurboPauseUnits ? u : kTurboPauseUnits);
  }
  const uint8_t* data() const { return table_.data(); }

 private:
  std::array<uint8_t, kTurboPauseUnits + 1> table_{};
};

// Reads bits and bytes from `pos` on, and never at or past `end`. A pulse of no class
// counts as a read error and gives the bit of its side of the threshold; a pause, or
// `end`, stops the reading with `cut_off()` set and leaves the pulse unread.
class TurboReader {
 public:
  TurboReader(std::span<const uint64_t> waves, size_t end, size_t pos, uint64_t cycles)
      : w_(waves), end_(end), pos_(pos), cycles_(cycles) {}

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

  size_t pos() const { return pos_; }
  uint64_t cycles() const { return cycles_; }
  size_t end() const { return end_; }
  bool cut_off() const { return cut_; }
  uint32_t read_errors() const { return errors_; }
  uint64_t first_error_cycles() const { return first_error_cycles_; }
  BitOrder order() const { return order_; }
  uint8_t lead_bits() const { return lead_bits_; }
  const TurboClasses& classes() const { return *cls_; }
  std::span<const uint64_t> waves() const { return w_; }

  // Forgets the errors counted so far (a pilot's, before its block starts).
  void clear_errors() {
    errors_ = 0;
    first_error_cycles_ = 0;
  }

 private:
  void misfit() {
    if (errors_++ == 0) first_error_cycles_ = cycles_;
  }
  bool fast_byte(uint8_t& value);

  std::span<const uint64_t> w_;
  size_t end_;
  size_t pos_;
  uint64_t cycles_;
  const TurboClasses* cls_ = nullptr;
  BitOrder order_ = BitOrder::msb_first;
  uint8_t lead_bits_ = 0;
  bool cut_ = false;
  uint32_t errors_ = 0;
  uint64_t first_error_cycles_ = 0;
};

}  // namespace dubrec
