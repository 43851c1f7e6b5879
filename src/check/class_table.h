// The class of a wave by its length, as a table over TAP units (8 cycles), built from the
// three class centres: each class reaches halfway to its neighbours, the outer ones as far
// outwards as inwards; what lies beyond fits no class.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "check/rom_format.h"

namespace dubrec {

struct ClassCentres {
  double shrt = 0, medium = 0, lng = 0;  // cycles
};

// The format's design lengths scaled to a measured short wave.
inline ClassCentres centres_for_short(const RomFormatRules& rules, double short_cycles) {
  double f = short_cycles / rules.short_cycles;
  return {short_cycles, rules.medium_cycles * f, rules.long_cycles * f};
}

struct ClassLimits {
  double low, short_medium, medium_long, high;  // cycles
};

inline ClassLimits limits_of(const ClassCentres& c) {
  return {c.shrt - (c.medium - c.shrt) / 2, (c.shrt + c.medium) / 2, (c.medium + c.lng) / 2,
          c.lng + (c.lng - c.medium) / 2};
}

// Squares of TAP units, so that the figures of millions of waves need no multiplication.
inline constexpr std::array<uint32_t, 1024> kUnitSquares = [] {
  std::array<uint32_t, 1024> t{};
  for (uint32_t u = 0; u < t.size(); ++u)
    t[u] = u * u;
  return t;
}();

class ClassTable {
 public:
  // Waves of this many units and more (over 8 ms at C64 clock) are pauses: no class.
  static constexpr size_t kUnits = 1024;

  ClassTable() { table_.fill(kMisfit); }

  void set(const ClassLimits& l) {
    size_t top = std::min(kUnits - 1, size_t(l.high / 8) + 2);
    size_t fill = std::max(top, filled_);
    for (size_t u = 0; u < fill; ++u) {
      double w = double(u * 8);
      WaveClass c = kMisfit;
      if (w >= l.low && w < l.high)
        c = w < l.short_medium ? kShort : w < l.medium_long ? kMedium : kLong;
      table_[u] = c;
    }
    filled_ = top;
  }

  WaveClass operator()(uint64_t wave) const { return WaveClass(table_[index(wave)]); }
  static size_t index(uint64_t wave) { return size_t(std::min<uint64_t>(wave >> 3, kUnits - 1)); }
  const uint8_t* data() const { return table_.data(); }

 private:
  std::array<uint8_t, kUnits> table_;
  size_t filled_ = 0;
};

}  // namespace dubrec
