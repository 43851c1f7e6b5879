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

// The pulse byte of every interval short enough to give one, by the difference of its two
// entries: nearly every interval of a tape is one, and one look-up replaces the interval rule
// and the 64-bit product and division. The difference previous - current modulo 65536 is the
// interval in ticks, 0 standing for a full turn.
class PulseByteTable {
 public:
  explicit PulseByteTable(uint32_t freq);
  // Indexed by uint16_t(previous - current): the TAP value of the interval raised from 0 to 1
  // (it is still a pulse, and a 0x00 byte would mark a long pulse), or 0 when it is above
  // 255.
  const uint8_t* bytes() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Converts the intervals that end at entries 1..pulse_count of `buffer` (entries of two
// bytes, low byte first) at `freq` TAP units per second, hands every item to `sink`, and
// returns the sink as it stands after the last item:
//   sink.write_pulse_byte(uint8_t value)   value 1..255
//   sink.write_longpulse(int64_t value)    value >= 256
// Reads entries 0..pulse_count only: the final entry of a capture (pulse_count + 1) is never
// read. `buffer` must hold at least pulse_count + 1 entries; a pulse_count below 1 emits
// nothing.
//
// Intervals of more than kGapTicks ticks end at wrap markers (or so close to one that they
// count as silence); their TAP values add up until an interval that is not part of the gap
// closes it, and the sum goes out as one long pulse, the closing pulse included.
//
// It runs once per entry, up to 64M times: a template, so that the writer's byte store inlines
// into the loop, and the sink is taken by value, so that its write position can stay in a
// register instead of being reloaded after every byte stored.
template <class Sink>
Sink convert_pulses(const uint8_t* buffer, int32_t pulse_count, uint32_t freq, Sink sink) {
  if (pulse_count < 1) return sink;
  const PulseByteTable table(freq);
  // A local, so that no byte the sink stores can be taken to change it.
  const uint8_t* const pulse_byte = table.bytes();

  uint16_t previous = entry_at(buffer);
  int64_t gap = 0;
  const uint8_t* const last = buffer + 2 * std::size_t(pulse_count);
  for (const uint8_t* entry = buffer + 2; entry <= last; entry += 2) {
    uint16_t current = entry_at(entry);
    uint8_t byte = pulse_byte[uint16_t(previous - current)];
    if (byte != 0) [[likely]] {
      previous = current;
      // A short pulse that ends a gap is merged into the gap's long pulse.
      if (gap == 0) [[likely]] {
        sink.write_pulse_byte(byte);
      } else {
        sink.write_longpulse(gap + byte);
        gap = 0;
      }
      continue;
    }
    uint32_t ticks = elapsed_ticks(previous, current);
    previous = current;
    gap += tap_value(freq, ticks);
    if (ticks > kGapTicks) continue;
    sink.write_longpulse(gap);
    gap = 0;
  }
  // A capture that ends in silence: the full turns before the final entry still count.
  if (gap > 0) sink.write_longpulse(gap);
  return sink;
}

// The same conversion, collected into a list (tests, fidelity checks, fuzzing).
std::vector<TapItem> convert_to_items(const uint8_t* buffer, int32_t pulse_count, uint32_t freq);

}  // namespace dubrec
