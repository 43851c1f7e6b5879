#include "check/turbo_pilot.h"

#include <algorithm>
#include <cmath>

namespace dubrec {
namespace {

uint32_t unit_of(uint64_t wave) {
  uint64_t u = wave >> 3;
  return uint32_t(u < kTurboPauseUnits ? u : kTurboPauseUnits);
}

// Two pulses of one bit: within a fifth of the longer one. Pauses are like nothing.
bool alike(uint32_t a, uint32_t b) {
  uint32_t hi = std::max(a, b), lo = std::min(a, b);
  return hi < kTurboPauseUnits && (hi - lo) * 5 <= hi;
}

// A run still counts as going on while it is this long.
constexpr uint32_t kGoingOn = 8;

// Within a fourth of its length, a pulse is one of a bit pilot's.
struct Window {
  uint64_t low, high;  // cycles
  bool operator()(uint64_t w) const { return w >= low && w < high; }
};
Window window_of(double units) {
  return {uint64_t(units * 8 * 0.75), uint64_t(units * 8 * 1.25) + 1};
}

bool within_limit(double stretch) {
  return std::abs(stretch - 1) <= kTurboSpeedLimit;
}

}  // namespace

std::optional<PeriodicStretch> next_periodic(std::span<const uint64_t> waves, size_t end,
                                             size_t pos, uint64_t cycles) {
  // The last 16 units, so that the ones 1, 8 and 9 back are at hand; pauses at first.
  uint32_t ring[16];
  std::fill(ring, ring + 16, uint32_t(kTurboPauseUnits));
  uint32_t r1 = 0, r8 = 0, r9 = 0;
  std::optional<PeriodicStretch> found;
  for (size_t i = pos; i < end; ++i) {
    uint32_t u = unit_of(waves[i]);
    r1 = alike(u, ring[(i - 1) & 15]) ? r1 + 1 : 0;
    r8 = alike(u, ring[(i - 8) & 15]) ? r8 + 1 : 0;
    r9 = alike(u, ring[(i - 9) & 15]) ? r9 + 1 : 0;
    ring[i & 15] = u;
    if (!found) {
      uint32_t period = r1 >= kPeriodicRun ? 1 : r8 >= kPeriodicRun ? 8 : r9 >= kPeriodicRun ? 9 : 0;
      if (period) {
        PeriodicStretch s;
        s.start = i + 1 - kPeriodicRun - period;
        s.start_cycles = cycles;
        for (size_t j = s.start; j < i; ++j)
          s.start_cycles -= waves[j];
        found = s;
      }
    } else if (r1 < kGoingOn && r8 < kGoingOn && r9 < kGoingOn) {
      found->stop = i;
      found->stop_cycles = cycles;
      return found;
    }
    cycles += waves[i];
  }
  if (found) {
    found->stop = end;
    found->stop_cycles = cycles;
  }
  return found;
}

std::optional<PilotFound> find_bit_pilot(const PilotSearch& s, size_t from, uint64_t cycles,
                                         size_t stop, uint16_t min) {
  const bool one = s.format.pilot == Pilot::bit_one;
  const double ideal = (one ? s.format.one_units : s.format.zero_units) * s.clock_ratio;
  const Window in_pilot = window_of(ideal);
  std::span<const uint64_t> w = s.waves;
  size_t i = from;
  while (i < stop) {
    while (i < stop && !in_pilot(w[i]))
      cycles += w[i++];
    if (i >= stop) break;
    PilotFound p;
    p.begin = i;
    p.begin_cycles = cycles;
    uint64_t sum = 0;
    size_t glitches = 0;
    // On while the pulses are of the pilot's bit; the first of the other bit is the sync
    // bit. A few pulses of the bit that are not of the pilot's length are glitches.
    while (i < s.end) {
      uint8_t c = s.nominal(w[i]);
      if ((c & kPulsePause) || bool(c & kPulseOne) != one) break;
      if (in_pilot(w[i])) {
        ++p.count;
        sum += w[i];
      } else if (++glitches > 16 + p.count / 8) {
        break;
      }
      cycles += w[i++];
    }
    bool sync_bit = i < s.end && !(s.nominal(w[i]) & kPulsePause) &&
                    bool(s.nominal(w[i]) & kPulseOne) != one;
    if (p.count >= min && sync_bit) {
      p.stretch = double(sum) / double(p.count) / (ideal * 8);
      p.after = i;
      p.after_cycles = cycles;
      if (within_limit(p.stretch)) return p;
    }
    if (i == p.begin) cycles += w[i++];
  }
  return std::nullopt;
}

namespace {

// The bits of a framed pilot byte in the order they come, as an integer whose highest bit
// came first.
uint32_t frame_pattern(const TurboFormat& f, uint8_t byte) {
  uint32_t pattern = (1u << f.lead_bits) - 1;
  for (int k = 0; k < 8; ++k) {
    int bit = f.order == BitOrder::msb_first ? 7 - k : k;
    pattern = pattern << 1 | ((byte >> bit) & 1);
  }
  return pattern;
}

// The pilot's lengths against the format's: each bit's mean within the limit.
std::optional<double> measure(const PilotSearch& s, size_t begin, size_t end) {
  uint64_t sum[2] = {}, count[2] = {};
  for (size_t i = begin; i < end; ++i) {
    int b = s.nominal(s.waves[i]) & kPulseOne;
    sum[b] += s.waves[i];
    ++count[b];
  }
  const double ideal[2] = {s.format.zero_units * s.clock_ratio * 8,
                           s.format.one_units * s.clock_ratio * 8};
  double expected = 0;
  for (int b = 0; b < 2; ++b) {
    if (count[b] == 0) continue;
    if (!within_limit(double(sum[b]) / double(count[b]) / ideal[b])) return std::nullopt;
    expected += double(count[b]) * ideal[b];
  }
  return double(sum[0] + sum[1]) / expected;
}

}  // namespace

std::optional<PilotFound> find_byte_pilot(const PilotSearch& s, size_t from, uint64_t cycles,
                                          size_t stop, uint8_t byte, uint16_t min) {
  const uint32_t frame = 8u + s.format.lead_bits;
  const uint32_t mask = (1u << frame) - 1;
  const uint32_t pattern = frame_pattern(s.format, byte);
  std::span<const uint64_t> w = s.waves;
  uint32_t reg = 0, filled = 0;
  // The cycles of the last `frame` pulses, to know where an aligned byte started.
  uint64_t recent[16] = {};
  size_t i = from;
  while (i < std::min(stop + frame, s.end)) {
    uint8_t c = s.nominal(w[i]);
    recent[i & 15] = w[i];
    cycles += w[i++];
    if (c & kPulsePause) {
      filled = 0;
      continue;
    }
    reg = (reg << 1 | (c & kPulseOne)) & mask;
    if (++filled < frame || reg != pattern) continue;
    // Aligned: count the bytes that repeat it.
    PilotFound p;
    p.begin = i - frame;
    p.begin_cycles = cycles;
    for (size_t k = 0; k < frame; ++k)
      p.begin_cycles -= recent[(i - 1 - k) & 15];
    TurboReader r(w, s.end, i, cycles);
    r.use(&s.nominal, s.format.order, s.format.lead_bits);
    p.count = 1;
    size_t after = i;
    uint64_t after_cycles = cycles;
    while (true) {
      std::optional<uint8_t> v = r.byte();
      if (!v || *v != byte) break;
      ++p.count;
      after = r.pos();
      after_cycles = r.cycles();
    }
    if (p.count >= min) {
      std::optional<double> stretch = measure(s, p.begin, after);
      if (stretch) {
        p.stretch = *stretch;
        p.after = after;
        p.after_cycles = after_cycles;
        return p;
      }
    }
    // Not a pilot: go on past the bytes that repeated.
    if (after > i) {
      i = after;
      cycles = after_cycles;
      filled = 0;
    }
  }
  return std::nullopt;
}

}  // namespace dubrec
