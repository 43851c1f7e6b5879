/*
 * Turns captured timer intervals into TAP pulses, as a list of items or only as their number.
 * Where entries must be walked, a small sink goes into the conversion by value and comes back
 * holding the result.
 */
#include "tap/convert.h"

namespace dubrec {
namespace {

struct ItemList {
  std::vector<TapItem> items;
  void write_pulse_byte(uint8_t value) { items.push_back(TapItem::pulse_byte(value)); }
  void write_longpulse(int64_t value) { items.push_back(TapItem::long_pulse(value)); }
};

}  // namespace

// TAP values grow with the ticks: the pulse bytes are the intervals up to the first one above
// 255, and every entry after it stays 0.
PulseByteTable::PulseByteTable(uint32_t freq) : bytes_(kTimerTurn, 0) {
  for (uint32_t ticks = 1; ticks <= kTimerTurn; ++ticks) {
    int64_t value = tap_value(freq, ticks);
    if (value > kTapMaxPulseByte) break;
    // A full turn of the timer wraps to entry 0. A value that comes out as 0 is stored as 1, since
    // 0 marks intervals without a pulse byte.
    bytes_[ticks % kTimerTurn] = uint8_t(value == 0 ? 1 : value);
  }
}

int32_t tap_pulse_total(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                        const EntryLayout& layout, int32_t version) {
  if (puts_low_half_first(layout, version) && pulse_count > 0) {
    const wave_detail::HighStart start =
        wave_detail::high_start(buffer, pulse_count, freq, layout.high_before_first);
    if (start.second != 0 && start.cut == 0) return pulse_count - 1;
  }
  if (!joins_half_waves(layout, version)) return pulse_count;
  // Counts both kinds of write alike, so the total needs no item list.
  struct Counter {
    int32_t pulses = 0;
    void write_pulse_byte(uint8_t) { ++pulses; }
    void write_longpulse(int64_t) { ++pulses; }
  };
  return convert_full_waves(buffer, pulse_count, freq, layout.high_before_first, Counter{}).pulses;
}

std::vector<TapItem> convert_to_items(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                                      const EntryLayout& layout, int32_t version) {
  ItemList list;
  // A negative count cast to size_t would ask for a huge reservation.
  if (pulse_count > 0) list.items.reserve(std::size_t(pulse_count));
  return convert_capture(buffer, pulse_count, freq, layout, version, std::move(list)).items;
}

}  // namespace dubrec
