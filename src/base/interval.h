// The interval rule and the TAP value, shared by the live plot and the conversion.
#pragma once

#include <cstdint>

#include "base/units.h"

namespace dubrec {

// Ticks from timestamp entry `earlier` to the next entry `later` of a down-counter:
// 1..65536; equal entries are one full turn apart, never 0.
constexpr uint32_t elapsed_ticks(uint16_t earlier, uint16_t later) {
  return earlier > later ? uint32_t(earlier) - later : uint32_t(earlier) + kTimerTurn - later;
}

// Length of `ticks` timer ticks in TAP units (8 target cycles), nearest, halves up.
// The product exceeds 32 bits (138551 * 65536), hence 64-bit arithmetic.
constexpr int64_t tap_value(uint32_t freq, uint32_t ticks) {
  return int64_t((uint64_t(ticks) * freq + kTimerHalfHz) / kTimerHz);
}

// A timestamp entry is the low byte then the high byte of one timer reading.
constexpr uint16_t entry_at(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}

// Intervals a capture converts: every entry but the start reference and the final one.
inline int32_t pulse_count(const uint8_t* start, const uint8_t* end) {
  return int32_t((end - start) / 2 - 2);
}

}  // namespace dubrec
