// Pulse conversion: timestamp entries of a capture -> pulse bytes and long pulses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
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
// A sink may also want to know where each item ends: it is told the entry just before the
// item is handed over, if it has item_ends_at(const uint8_t* entry). The writer's sink has
// not, and the call costs it nothing.
template <class Sink>
inline void tell_item_end(Sink& sink, const uint8_t* entry) {
  if constexpr (requires { sink.item_ends_at(entry); }) sink.item_ends_at(entry);
}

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
      tell_item_end(sink, entry);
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
    tell_item_end(sink, entry);
    sink.write_longpulse(gap);
    gap = 0;
  }
  // A capture that ends in silence: the full turns before the final entry still count.
  if (gap > 0) {
    tell_item_end(sink, last);
    sink.write_longpulse(gap);
  }
  return sink;
}

// Which changes of the read line a capture's entries stand for.
struct EntryLayout {
  // Entries at both changes of the read line (the X cables), not only at the fall that ends
  // each wave (the C64S interface, whose half-wave mode writes version 2 files anyway).
  bool every_change = false;
  // The read line's level before the first change the capture stored.
  bool high_before_first = true;
};

// A version 0 or 1 file holds full waves, from one fall of the read line to the next; a
// capture of every change has to be joined into them. A version 2 file holds the halves.
constexpr bool joins_half_waves(const EntryLayout& layout, int32_t version) {
  return layout.every_change && version != 2;
}

namespace wave_detail {

// The X loops store a wrap marker as (0xFF, high byte of the last edge); an edge can only
// look like one when it falls on the very tick the count comes back to that band, and is
// then taken as a marker (the waves after it are measured from rise to rise: on the
// symmetric waves of a tape, nearly the same lengths).
constexpr bool is_wrap_marker(uint16_t entry, uint8_t last_high) {
  return uint8_t(entry) == kMarkerLow && uint8_t(entry >> 8) == last_high;
}

// The TAP value of a whole wave; 64 bits of ticks, since silences can span many turns. The
// product stays below 2^64 for any capture buffer (2^26 entries of at most 2^16 ticks).
constexpr int64_t wave_value(uint32_t freq, uint64_t ticks) {
  int64_t value = int64_t((ticks * freq + kTimerHalfHz) / kTimerHz);
  return value == 0 ? 1 : value;
}

}  // namespace wave_detail

// Converts a capture of every change (entries 0..pulse_count, as convert_pulses) into full
// waves, each from one fall of the read line to the next, its length from the ticks of the
// whole wave. Wrap markers change no level; every other entry toggles it.
// The ends: a high half after a first entry that rises joins the first full wave; a low half
// after the last fall joins the last full wave; neither becomes a pulse of its own. A
// silence at either end (a stretch with wrap markers) is a long pulse of its own, as it is
// on the C64S interface. A capture shorter than one wave still gives one pulse.
template <class Sink>
Sink convert_full_waves(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                        bool high_before_first, Sink sink) {
  using wave_detail::is_wrap_marker;
  if (pulse_count < 1) return sink;
  auto emit = [&](uint64_t ticks, const uint8_t* end) {
    tell_item_end(sink, end);
    int64_t value = wave_detail::wave_value(freq, ticks);
    if (value <= kTapMaxPulseByte)
      sink.write_pulse_byte(uint8_t(value));
    else
      sink.write_longpulse(value);
  };

  uint16_t previous = entry_at(buffer);
  uint8_t last_high = 0;  // as the X loops hold it before their first entry
  bool high = high_before_first;
  bool first_rises = false;
  if (!is_wrap_marker(previous, last_high)) {
    last_high = uint8_t(previous >> 8);
    high = !high;
    first_rises = high;
  }

  uint64_t stretch = 0;  // ticks since the last wave ended
  bool silence = false;  // the stretch holds a wrap marker
  bool waiting = true;   // no wave has ended yet
  uint64_t held = 0;     // the last wave, held back so that a low half at the end can join it
  const uint8_t* held_end = nullptr;
  bool holding = false;
  const uint8_t* const last = buffer + 2 * std::size_t(pulse_count);
  for (const uint8_t* entry = buffer + 2; entry <= last; entry += 2) {
    uint16_t current = entry_at(entry);
    stretch += elapsed_ticks(previous, current);
    previous = current;
    if (is_wrap_marker(current, last_high)) {
      silence = true;
      continue;
    }
    last_high = uint8_t(current >> 8);
    high = !high;
    if (high) continue;
    if (waiting && first_rises && !silence) {
      waiting = false;
      continue;
    }
    if (holding) emit(held, held_end);
    held = stretch;
    held_end = entry;
    holding = true;
    waiting = false;
    stretch = 0;
    silence = false;
  }
  if (stretch > 0 && !silence && holding) {
    held += stretch;
    held_end = last;
    stretch = 0;
  }
  if (holding) emit(held, held_end);
  if (stretch > 0) emit(stretch, last);
  return sink;
}

// The conversion that a TAP file of `version` takes for a capture of `layout`.
template <class Sink>
Sink convert_capture(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                     const EntryLayout& layout, int32_t version, Sink sink) {
  if (joins_half_waves(layout, version))
    return convert_full_waves(buffer, pulse_count, freq, layout.high_before_first, std::move(sink));
  return convert_pulses(buffer, pulse_count, freq, std::move(sink));
}

// The pulses a TAP file of `version` holds for the capture: the intervals (pulse_count)
// where the entries are the file's edges, else the full waves they join into.
int32_t tap_pulse_total(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                        const EntryLayout& layout, int32_t version);

// The same conversion, collected into a list (tests, fidelity checks, fuzzing).
std::vector<TapItem> convert_to_items(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                                      const EntryLayout& layout = {}, int32_t version = 1);

}  // namespace dubrec
