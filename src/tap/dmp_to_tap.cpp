#include "tap/dmp_to_tap.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/interval.h"
#include "base/units.h"
#include "tap/dmp_format.h"

namespace dubrec {
namespace {

int64_t at_least_one(int64_t value) {
  return value < 1 ? 1 : value;
}

// A silence of the capture is a run of intervals of more than kGapTicks, each at most a
// turn, closed by a shorter one; each is rounded on its own. Where within the turns the
// silence began the file does not say: the turns are counted from its start.
// Counted at once, not a turn at a time: a silence of a file may last for days.
int64_t value_by_turns(uint64_t ticks, uint32_t freq) {
  int64_t value = int64_t(ticks / kTimerTurn) * tap_value(freq, kTimerTurn);
  uint64_t rest = ticks % kTimerTurn;
  if (rest > kGapTicks) return value + tap_value(freq, uint32_t(rest));
  if (rest > 0) value += at_least_one(tap_value(freq, uint32_t(rest)));
  return value;
}

// A silence at the very end of a capture ends at a wrap marker: after its first interval
// (65281 to 65536 ticks, from the last edge to the first marker) come only whole turns, so
// what is left over the whole turns is that first interval, and each part is known.
std::optional<int64_t> value_ending_in_turns(uint64_t ticks, uint32_t freq) {
  uint64_t first = ticks % kTimerTurn;
  if (first == 0) first = kTimerTurn;
  if (first <= kGapTicks + 1 || ticks < first) return std::nullopt;
  uint64_t turns = (ticks - first) / kTimerTurn;
  return tap_value(freq, uint32_t(first)) + int64_t(turns) * tap_value(freq, kTimerTurn);
}

// To the nearest cycle; no longer than the longest pulse taken (kDmpMaxTicks).
uint64_t cycles_of(uint64_t counts, uint32_t clock_hz, uint32_t rate) {
  unsigned __int128 cycles = ((unsigned __int128)counts * clock_hz + rate / 2) / rate;
  // A cycle of any of the machines is longer than a tick: this bounds them as it bounds ticks.
  constexpr uint64_t kMaxCycles = kDmpMaxTicks;
  return cycles > kMaxCycles ? kMaxCycles : uint64_t(cycles);
}

}  // namespace

int64_t tap_value_of_ticks(uint64_t ticks, uint32_t freq, LongPulseRule rule) {
  if (ticks <= kGapTicks) return at_least_one(tap_value(freq, uint32_t(ticks)));
  if (rule == LongPulseRule::kByTurns) return value_by_turns(ticks, freq);
  return at_least_one(int64_t((ticks * freq + kTimerHalfHz) / kTimerHz));
}

uint64_t ticks_of_value_by_turns(int64_t value, uint32_t freq) {
  // The value grows with the ticks, by at most one unit a tick (no preset has more units a
  // second than the timer ticks): a search over the ticks finds it.
  uint64_t low = 1, high = uint64_t(value + 1) * kTimerHz / freq + 2 * kTimerTurn;
  while (low < high) {
    uint64_t mid = low + (high - low) / 2;
    if (tap_value_of_ticks(mid, freq, LongPulseRule::kByTurns) < value)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

std::vector<int64_t> dmp_tap_values(const DmpFile& dmp, uint32_t freq, int32_t version,
                                    LongPulseRule rule) {
  const bool join = dmp.half_waves && version != 2;
  std::vector<uint64_t> ticks;
  ticks.reserve(join ? dmp.counts.size() / 2 + 1 : dmp.counts.size());
  for (size_t i = 0; i < dmp.counts.size(); ++i) {
    uint64_t t = dmp_counts_to_ticks(dmp.counts[i], dmp.rate);
    if (join && i % 2 == 1)
      ticks.back() += t;
    else if (join && i + 1 == dmp.counts.size() && !ticks.empty())
      ticks.back() += t;  // a last low half joins the last full wave
    else
      ticks.push_back(t);
  }
  std::vector<int64_t> values;
  values.reserve(ticks.size());
  for (uint64_t t : ticks)
    values.push_back(tap_value_of_ticks(t, freq, rule));
  if (rule == LongPulseRule::kByTurns && !ticks.empty() && ticks.back() > kGapTicks)
    if (std::optional<int64_t> last = value_ending_in_turns(ticks.back(), freq))
      values.back() = *last;
  return values;
}

TapFile dmp_as_tap_file(const DmpFile& dmp) {
  TapFile tap;
  std::memcpy(tap.header.signature, kDmpSignature, kDmpSignatureSize);
  tap.header.version = dmp.half_waves ? 2 : 1;
  tap.header.platform = dmp.platform;
  tap.header.video = dmp.video;
  tap.header.clock_hz = kTapClockHz[dmp.platform][dmp.video];
  tap.pulses.reserve(dmp.counts.size());
  for (uint64_t c : dmp.counts)
    tap.pulses.push_back(cycles_of(c, tap.header.clock_hz, dmp.rate));
  return tap;
}

}  // namespace dubrec
