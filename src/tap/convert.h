// Pulse conversion: timestamp entries of a capture -> pulse bytes and long pulses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/entry_layout.h"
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

// A version 2 file starts with a low half, as the C64S interface writes it and as readers
// of these files pair the halves: each full wave a low half and the high half after it. A
// capture of every change from the first (the X cables) may start high instead: the line
// idle high before the tape's first fall, or the high half after a first rise.
// - A high stretch of silence (one that spans wrap markers) becomes a silent wave of its
//   own: it is cut in two at the wrap marker in its middle, a low half and a high half. The
//   cut is an entry, so the two halves add up to the stretch; the tape's first fall then
//   starts a low half, as on the C64S interface, and the first wave of the pilot stays a
//   wave. A reader sees silence either way.
// - A high stretch of a single interval (the high half after a first rise, where the capture
//   began inside a wave, or a marker with the tape's first fall less than a turn after it)
//   is joined into the low half after it: no entry lies inside it to cut at, and a cut
//   anywhere else would make up a short wave that a loader might read. So is a stretch of
//   one turn and a rest too short for a long pulse.
// No time is lost in either case, and every half wave after them is as it was captured.
constexpr bool puts_low_half_first(const EntryLayout& layout, int32_t version) {
  return layout.every_change && layout.first_is_change && version == 2;
}

namespace wave_detail {

// Where the pulses of convert_pulses end that a capture starting high has to rework (entry
// indices): the first pulse, a high stretch, ends at `first`, the one after it at `second`.
// `cut` is the marker in the middle of a silent stretch (0 where it is joined instead: a
// stretch of one interval, or of a turn and a short rest). All 0 when the capture starts low, or
// holds fewer than two pulses.
struct HighStart {
  int32_t first = 0;
  int32_t second = 0;
  int32_t cut = 0;
};

inline HighStart high_start(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                            bool high_before_first) {
  uint16_t previous = entry_at(buffer);
  uint8_t last_high = 0;  // as the X loops hold it before their first entry
  bool high = high_before_first;
  if (!is_wrap_marker(previous, last_high)) {
    last_high = uint8_t(previous >> 8);
    high = !high;
  }
  HighStart start;
  for (int32_t i = 1; i <= pulse_count; ++i) {
    uint16_t current = entry_at(buffer + 2 * std::size_t(i));
    uint32_t ticks = elapsed_ticks(previous, current);
    previous = current;
    if (!is_wrap_marker(current, last_high)) {
      last_high = uint8_t(current >> 8);
      high = !high;
    }
    // As convert_pulses: a long interval of a gap ends no pulse, so every entry inside the
    // first pulse ends a gap interval, and a cut there leaves one long pulse on each side.
    if (tap_value(freq, ticks) > kTapMaxPulseByte && ticks > kGapTicks) continue;
    if (start.first == 0) {
      if (high) return {};  // it ended with a rise: the capture starts low
      start.first = i;
      // Past one turn after the cut, its second half is long too. With a turn and its rest
      // alone, the rest may be short: a short pulse in the silence, that a loader might
      // read, and the stretch is joined instead.
      start.cut = i / 2;
      if (i == 2 && tap_value(freq, ticks) <= kTapMaxPulseByte) start.cut = 0;
      continue;
    }
    start.second = i;
    return start;
  }
  return {};
}

}  // namespace wave_detail

// convert_pulses, with a capture that starts high reworked into a low half first.
template <class Sink>
Sink convert_low_half_first(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                            bool high_before_first, Sink sink) {
  if (pulse_count < 1) return sink;
  const wave_detail::HighStart start =
      wave_detail::high_start(buffer, pulse_count, freq, high_before_first);
  if (start.second == 0) return convert_pulses(buffer, pulse_count, freq, std::move(sink));
  if (start.cut > 0) {
    // Each side of the cut is whole pulses of its own: convert them as they lie.
    sink = convert_pulses(buffer, start.cut, freq, std::move(sink));
    return convert_pulses(buffer + 2 * std::size_t(start.cut), pulse_count - start.cut, freq,
                          std::move(sink));
  }
  struct Sum {
    int64_t units = 0;
    void write_pulse_byte(uint8_t value) { units += value; }
    void write_longpulse(int64_t value) { units += value; }
  };
  // The entries up to `second` make exactly the two pulses: a pulse ends there.
  int64_t joined = convert_pulses(buffer, start.second, freq, Sum{}).units;
  tell_item_end(sink, buffer + 2 * std::size_t(start.second));
  if (joined <= kTapMaxPulseByte)
    sink.write_pulse_byte(uint8_t(joined));
  else
    sink.write_longpulse(joined);
  // From a pulse's end on, the conversion goes on as it would have.
  return convert_pulses(buffer + 2 * std::size_t(start.second), pulse_count - start.second, freq,
                        std::move(sink));
}

// The conversion that a TAP file of `version` takes for a capture of `layout`.
template <class Sink>
Sink convert_capture(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                     const EntryLayout& layout, int32_t version, Sink sink) {
  if (joins_half_waves(layout, version))
    return convert_full_waves(buffer, pulse_count, freq, layout.high_before_first, std::move(sink));
  if (puts_low_half_first(layout, version))
    return convert_low_half_first(buffer, pulse_count, freq, layout.high_before_first,
                                  std::move(sink));
  return convert_pulses(buffer, pulse_count, freq, std::move(sink));
}

// The pulses a TAP file of `version` holds for the capture: the intervals (pulse_count)
// where the entries are the file's edges (one fewer where a high half after a first rise is
// joined into the low half after it), else the full waves they join into.
int32_t tap_pulse_total(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                        const EntryLayout& layout, int32_t version);

// The same conversion, collected into a list (tests, fidelity checks, fuzzing).
std::vector<TapItem> convert_to_items(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                                      const EntryLayout& layout = {}, int32_t version = 1);

}  // namespace dubrec
