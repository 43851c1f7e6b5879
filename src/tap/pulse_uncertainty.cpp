#include "tap/pulse_uncertainty.h"

#include <algorithm>
#include <limits>

#include "base/interval.h"
#include "base/units.h"

namespace dubrec {
namespace {

// An entry whose time may be late, or an interval (numbered by the entry it ends at) that
// may hide whole waves; by up to `units` TAP units.
struct Effect {
  uint32_t at;
  uint64_t units;
  double exact = 0;  // the same, not rounded
};

uint64_t units_of(uint64_t window, uint32_t freq, uint64_t units_per_second) {
  unsigned __int128 scaled = (unsigned __int128)window * freq + units_per_second - 1;
  unsigned __int128 units = scaled / units_per_second;
  return units > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                      : uint64_t(units);
}

uint16_t entry_number(const uint8_t* buffer, uint32_t i) {
  return entry_at(buffer + 2 * size_t(i));
}

// Entries that a blind spot's reading stored: their times, and the intervals that end at
// them, are not to be trusted for the shortest half wave.
std::vector<uint32_t> suspect_entries(const BlindSpotLog& log) {
  std::vector<uint32_t> suspects;
  for (const BlindSpot& spot : log.spots())
    for (uint32_t k = 0; k <= spot.stored_after; ++k)
      suspects.push_back(spot.entry + k);
  return suspects;
}

// The shortest half wave the capture shows, in ticks: the shortest interval between two edges
// (half the shortest wave where only the falls were stored). The first interval may start
// from a mere reference, and intervals at a blind spot may be cut short by a late edge:
// neither counts. nullopt-like max when no interval qualifies.
uint64_t shortest_half_wave(const uint8_t* buffer, int32_t pulse_count, const EntryLayout& layout,
                            const std::vector<uint32_t>& suspects) {
  uint64_t shortest = std::numeric_limits<uint64_t>::max();
  uint16_t previous = entry_number(buffer, 0);
  uint8_t last_high = uint8_t(previous >> 8);
  bool previous_is_edge = false;  // entry 0 is a reference, or a marker
  size_t s = 0;
  for (uint32_t i = 1; i <= uint32_t(pulse_count); ++i) {
    uint16_t current = entry_number(buffer, i);
    bool marker = wave_detail::is_wrap_marker(current, last_high);
    if (!marker) last_high = uint8_t(current >> 8);
    while (s < suspects.size() && suspects[s] + 1 < i)
      ++s;
    bool near_spot = s < suspects.size() && suspects[s] <= i;
    uint32_t ticks = elapsed_ticks(previous, current);
    if (!marker && previous_is_edge && !near_spot && ticks <= kGapTicks)
      shortest = std::min<uint64_t>(shortest, ticks);
    previous = current;
    previous_is_edge = !marker;
  }
  if (!layout.every_change && shortest != std::numeric_limits<uint64_t>::max()) shortest /= 2;
  return shortest;
}

// Walks the items of the conversion, placing the effects on them.
class Placer {
 public:
  Placer(const uint8_t* buffer, const std::vector<Effect>& late, const std::vector<Effect>& hidden,
         std::vector<UncertainPulse>& out)
      : buffer_(buffer), late_(&late), hidden_(&hidden), out_(&out) {
    // A late start reference spoils the first pulse.
    while (l_ < late.size() && late[l_].at == 0)
      carry_ = std::max(carry_, late[l_++].units);
  }

  void item_ends_at(const uint8_t* entry) {
    uint32_t end = uint32_t((entry - buffer_) / 2);
    uint64_t units = carry_;
    carry_ = 0;
    double end_late = 0;
    bool may_hide = false;
    // A late edge inside the item moves no boundary of it; one at its end moves both.
    for (; l_ < late_->size() && (*late_)[l_].at <= end; ++l_) {
      if ((*late_)[l_].at != end) continue;
      units = std::max(units, (*late_)[l_].units);
      carry_ = std::max(carry_, (*late_)[l_].units);
      end_late = std::max(end_late, (*late_)[l_].exact);
    }
    for (; h_ < hidden_->size() && (*hidden_)[h_].at <= end; ++h_) {
      if ((*hidden_)[h_].at <= start_) continue;
      units = std::max(units, (*hidden_)[h_].units);
      may_hide = true;
    }
    if (units > 0) out_->push_back({item_, start_ticks_, units, end_late, may_hide});
    for (uint32_t k = start_ + 1; k <= end; ++k)
      start_ticks_ += elapsed_ticks(entry_number(buffer_, k - 1), entry_number(buffer_, k));
    start_ = end;
    ++item_;
  }
  void write_pulse_byte(uint8_t) {}
  void write_longpulse(int64_t) {}

 private:
  const uint8_t* buffer_;
  const std::vector<Effect>* late_;
  const std::vector<Effect>* hidden_;
  std::vector<UncertainPulse>* out_;
  size_t l_ = 0, h_ = 0;
  uint32_t item_ = 0;
  uint32_t start_ = 0;
  uint64_t start_ticks_ = 0;
  uint64_t carry_ = 0;
};

}  // namespace

uint64_t PulseUncertainty::worst_units() const {
  uint64_t worst = 0;
  for (const UncertainPulse& p : pulses)
    worst = std::max(worst, p.units);
  return worst;
}

PulseUncertainty find_uncertain_pulses(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                                       const EntryLayout& layout, int32_t version,
                                       const BlindSpotLog& log) {
  PulseUncertainty result;
  result.spots = log.spots().size() + log.lost();
  result.lost_spots = log.lost();
  if (log.units_per_second > 0)
    result.longest_window_seconds = double(log.longest()) / double(log.units_per_second);
  if (pulse_count < 1 || log.spots().empty()) return result;

  uint64_t half = shortest_half_wave(buffer, pulse_count, layout, suspect_entries(log));
  // In the machine's time units; a capture without a single clean half wave hides nothing.
  uint64_t hiding_window =
      half == std::numeric_limits<uint64_t>::max()
          ? std::numeric_limits<uint64_t>::max()
          : uint64_t((unsigned __int128)half * log.units_per_second / kTimerHz);

  std::vector<Effect> late, hidden;
  const uint32_t entries = uint32_t(pulse_count) + 2;
  for (const BlindSpot& spot : log.spots()) {
    uint64_t units = units_of(spot.window, freq, log.units_per_second);
    double exact = double(spot.window) * freq / double(log.units_per_second);
    uint32_t stored = spot.stored_after;
    // One entry stored is the edge the reading timed, unless it is a wrap marker (it would
    // not hold the latched count); two are a due marker and the edge after it.
    bool edge = stored >= 2 || (stored == 1 && spot.entry < entries &&
                                entry_number(buffer, spot.entry) == spot.count);
    if (edge) late.push_back({spot.entry + stored - 1, units, exact});
    if (spot.window > hiding_window)
      for (uint32_t k = 0; k < std::max<uint32_t>(stored, 1); ++k)
        if (spot.entry + k > 0) hidden.push_back({spot.entry + k, units, exact});
  }
  Placer placer(buffer, late, hidden, result.pulses);
  convert_capture(buffer, pulse_count, freq, layout, version, std::move(placer));
  return result;
}

}  // namespace dubrec
