#include "tap/lost_turns.h"

#include <cstring>
#include <vector>

#include "base/interval.h"
#include "base/units.h"
#include "tap/convert.h"

namespace dubrec {
namespace {

uint64_t ticks_of(uint64_t time, uint64_t units_per_second) {
  return uint64_t((unsigned __int128)time * kTimerHz / units_per_second);
}

// Ticks from the spot's reading to the entry that ends its interval. Stored in the spot's
// own pass, the entry is that reading, or a wrap marker (and the C64S loop's edge after it)
// whose nominal count lies up to a band before it: about 0. Stored later, it came within a
// turn: a marker is due at the latest when the count is back in the band of the last entry.
int64_t after_spot(const BlindSpot& spot, uint16_t entry) {
  if (spot.stored_after > 0) return 0;
  return uint16_t(spot.count - entry);
}

struct Insertion {
  uint32_t before;  // the entry the markers go in front of
  uint32_t markers;
  uint16_t value;
  uint64_t turns;
};

// The markers that the interval from entry x - 1 to entry x lacks, by the last reading in it
// that looked away (`spot`); markers 0 when it lacks none.
Insertion markers_for(const uint8_t* buffer, uint32_t x, const BlindSpot& spot, uint8_t last_high,
                      uint64_t units_per_second, bool& unsure) {
  Insertion ins{x, 0, 0, 0};
  uint16_t q = entry_at(buffer + 2 * size_t(x - 1));
  uint16_t xv = entry_at(buffer + 2 * size_t(x));
  const int64_t turn = kTimerTurn;
  int64_t total = int64_t(ticks_of(spot.since_entry, units_per_second)) + after_spot(spot, xv);
  int64_t seen = elapsed_ticks(q, xv);
  if (total < seen + turn / 2) return ins;
  int64_t turns = (total - seen + turn / 2) / turn;
  // The clock and the count go together: what is left over is a pass of the loop or two and
  // the band of a marker, never a good part of a turn.
  int64_t off = total - seen - turns * turn;
  if (off > turn / 8 || off < -turn / 8) {
    unsure = true;
    return ins;
  }
  total = seen + turns * turn;
  uint16_t marker = uint16_t(kMarkerLow | (last_high << 8));
  uint32_t markers = 0;
  if (wave_detail::is_wrap_marker(q, last_high)) {
    markers = uint32_t(turns);
  } else {
    // Where the capture would have stored them: the first when the count came back to the
    // band of q, each further one a turn later, all before x.
    for (int64_t due = elapsed_ticks(q, marker); due < total; due += turn)
      ++markers;
  }
  int64_t sum = markers == 0 ? 0
                             : elapsed_ticks(q, marker) + int64_t(markers - 1) * turn +
                                   elapsed_ticks(marker, xv);
  if (sum != total) {
    unsure = true;
    return ins;
  }
  ins.markers = markers;
  ins.value = marker;
  ins.turns = uint64_t(turns);
  return ins;
}

// Moves the entries apart for the markers, from the back, and numbers the spots anew.
uint8_t* insert_markers(uint8_t* buffer, uint8_t* end, const std::vector<Insertion>& insertions,
                        std::vector<BlindSpot>& spots) {
  size_t added = 0;
  for (const Insertion& i : insertions)
    added += i.markers;
  uint8_t* from = end;
  uint8_t* to = end + 2 * added;
  for (size_t k = insertions.size(); k-- > 0;) {
    const Insertion& ins = insertions[k];
    uint8_t* block = buffer + 2 * size_t(ins.before);
    size_t bytes = size_t(from - block);
    to -= bytes;
    std::memmove(to, block, bytes);
    for (uint32_t m = 0; m < ins.markers; ++m) {
      to -= 2;
      to[0] = uint8_t(ins.value);
      to[1] = uint8_t(ins.value >> 8);
    }
    from = block;
  }
  size_t k = 0;
  uint32_t shift = 0;
  for (BlindSpot& spot : spots) {
    while (k < insertions.size() && insertions[k].before <= spot.entry)
      shift += insertions[k++].markers;
    spot.entry += shift;
  }
  return end + 2 * added;
}

}  // namespace

RestoredTurns restore_lost_turns(uint8_t* buffer, uint8_t* end, const uint8_t* limit,
                                 BlindSpotLog& log) {
  RestoredTurns result;
  result.end = end;
  const std::vector<BlindSpot>& spots = log.spots();
  const uint32_t entries = uint32_t((end - buffer) / 2);
  if (spots.empty() || entries < 2 || log.units_per_second == 0) return result;
  // A view back shorter than half a turn cannot have hidden one.
  const uint64_t long_window = log.units_per_second * (kTimerTurn / 2) / kTimerHz;

  std::vector<Insertion> insertions;
  size_t room = size_t(limit > end ? limit - end : 0) / 2;
  // The high byte of the last entry that is not a marker, up to the one in hand.
  uint8_t last_high = uint8_t(entry_at(buffer) >> 8);
  uint32_t scanned = 1;
  for (size_t s = 0; s < spots.size(); ++s) {
    uint32_t x = spots[s].entry;
    // The last reading of an interval knows it best: the one before the entry that ends it.
    bool last_in_interval = s + 1 == spots.size() || spots[s + 1].entry != x;
    if (!last_in_interval || x < 1 || x >= entries || spots[s].since_entry < long_window) continue;
    for (; scanned < x; ++scanned) {
      uint16_t e = entry_at(buffer + 2 * size_t(scanned));
      if (!wave_detail::is_wrap_marker(e, last_high)) last_high = uint8_t(e >> 8);
    }
    bool unsure = false;
    Insertion ins = markers_for(buffer, x, spots[s], last_high, log.units_per_second, unsure);
    if (unsure || ins.markers > room) {
      ++result.unsure;
      continue;
    }
    if (ins.markers == 0) continue;
    room -= ins.markers;
    result.turns += ins.turns;
    ++result.intervals;
    insertions.push_back(ins);
  }
  if (!insertions.empty())
    result.end = insert_markers(buffer, end, insertions, log.spots_to_renumber());
  return result;
}

}  // namespace dubrec
