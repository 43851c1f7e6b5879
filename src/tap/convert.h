// Pulse conversion: timestamp entries of a capture -> pulse bytes and long pulses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/interval.h"
#include "base/units.h"

namespace dubrec {

// One item of TAP data, in the order the conversion emits them.
struct TapItem {
  enum class Kind : uint8_t { kPulseByte, kLongPulse };
  Kind kind;
  int64_t value;  // pulse byte: 1..255; long pulse: 256 or more

  static TapItem pulse_byte(int64_t v) { return {Kind::kPulseByte, v}; }
  static TapItem long_pulse(int64_t v) { return {Kind::kLongPulse, v}; }
  friend bool operator==(const TapItem&, const TapItem&) = default;
};

// Converts the intervals that end at entries 1..pulse_count of `buffer` (entries of two
// bytes, low byte first) at `freq` TAP units per second, and hands every item to `sink`:
//   sink.write_pulse_byte(uint8_t value)   value 1..255
//   sink.write_longpulse(int64_t value)    value >= 256
// Reads entries 0..pulse_count only: the final entry of a capture (pulse_count + 1) is never
// read. A pulse_count below 1 emits nothing.
//
// Intervals of more than kGapTicks ticks end at wrap markers (or so close to one that they
// count as silence); their TAP values add up until an interval that is not part of the gap
// closes it, and the sum goes out as one long pulse, the closing pulse included.
//
// A template so that the writer's byte store inlines into this loop: it runs once per entry,
// up to 64M times.
template <class Sink>
void convert_pulses(const uint8_t* buffer, int32_t pulse_count, uint32_t freq, Sink& sink) {
  uint16_t previous = entry_at(buffer);
  int64_t gap = 0;
  for (int32_t i = 1; i <= pulse_count; ++i) {
    uint16_t current = entry_at(buffer + 2 * std::size_t(i));
    uint32_t ticks = elapsed_ticks(previous, current);
    previous = current;
    int64_t value = tap_value(freq, ticks);
    // A pulse too short to round to one unit is still a pulse; 0 would be a long-pulse marker.
    if (value == 0) value = 1;
    if (value > kTapMaxPulseByte) {
      gap += value;
      if (ticks > kGapTicks) continue;
      sink.write_longpulse(gap);
      gap = 0;
    } else if (gap != 0) {
      sink.write_longpulse(gap + value);
      gap = 0;
    } else {
      sink.write_pulse_byte(uint8_t(value));
    }
  }
  // A capture that ends in silence: the full turns before the final entry still count.
  if (gap > 0) sink.write_longpulse(gap);
}

// The same conversion, collected into a list (tests, fidelity checks, fuzzing).
std::vector<TapItem> convert_to_items(const uint8_t* buffer, int32_t pulse_count, uint32_t freq);

}  // namespace dubrec
