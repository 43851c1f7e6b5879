#include "check/turbo/pilot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace dubrec {
namespace {

// Sixteen units side by side; GCC and Clang turn the operations into vector instructions.
typedef uint8_t Units16 __attribute__((vector_size(16)));

Units16 load16(const uint8_t* p) {
  Units16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Units16 all16(uint8_t v) {
  return Units16{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v};
}

// Lanes of all ones where two pulses are of one length: the shorter at least three
// quarters of the longer. Pauses are like nothing.
Units16 alike(Units16 a, Units16 b) {
  Units16 a_longer = Units16(a > b);
  Units16 hi = (a & a_longer) | (b & ~a_longer);
  Units16 lo = (b & a_longer) | (a & ~a_longer);
  return Units16((hi - lo <= (hi >> 2)) & (hi != all16(kPauseUnit)));
}

struct Lanes {
  uint64_t lo, hi;  // lane k in byte k
  bool all() const { return (lo & hi) == ~uint64_t(0); }
  // Lanes of all ones from lane 0 up, and from lane 15 down.
  size_t leading() const {
    return lo == ~uint64_t(0) ? 8 + size_t(std::countr_one(hi)) / 8
                              : size_t(std::countr_one(lo)) / 8;
  }
  size_t trailing() const {
    return hi == ~uint64_t(0) ? 8 + size_t(std::countl_one(lo)) / 8
                              : size_t(std::countl_one(hi)) / 8;
  }
};

Lanes lanes_of(Units16 v) {
  Lanes l;
  std::memcpy(&l.lo, &v, 8);
  std::memcpy(&l.hi, reinterpret_cast<const char*>(&v) + 8, 8);
  return l;
}

// The lanes before `count` (at most 16).
Units16 first_lanes(size_t count) {
  const Units16 index{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return Units16(index < all16(uint8_t(std::min<size_t>(count, 16))));
}

// A run still counts as going on while it is this long.
constexpr size_t kGoingOn = 8;
constexpr size_t kPeriods[3] = {1, 8, 9};

}  // namespace

std::optional<PeriodicStretch> next_periodic(const TapeUnits& tape, size_t end, size_t pos) {
  size_t run_start[3] = {pos, pos, pos};
  std::optional<PeriodicStretch> found;
  for (size_t i = pos; i < end; i += 16) {
    const uint8_t* u = tape.at(i, 16);
    Units16 now = load16(u);
    Units16 valid = i + 16 <= end ? all16(0xFF) : first_lanes(end - i);
    for (int p = 0; p < 3; ++p) {
      Lanes m = lanes_of(alike(now, load16(u - kPeriods[p])) & valid);
      size_t reached = i + (m.all() ? 16 : m.leading());
      if (!found && reached - run_start[p] >= kPeriodicRun) {
        found = PeriodicStretch{std::max(pos, run_start[p] - kPeriods[p]), end};
      }
      if (!m.all()) run_start[p] = i + 16 - m.trailing();
    }
    if (found && i + 16 - run_start[0] < kGoingOn && i + 16 - run_start[1] < kGoingOn &&
        i + 16 - run_start[2] < kGoingOn) {
      found->stop = std::min(end, i + 16);
      return found;
    }
  }
  return found;
}

namespace {

// Bit k set where unit i + k lies from `low` to `high` (none at or past `end`).
uint64_t in_range_bits(const TapeUnits& t, size_t i, size_t end, uint8_t low, uint8_t high) {
  uint64_t m = 0;
  for (size_t g = 0; g < 4 && i + 16 * g < end; ++g) {
    size_t at = i + 16 * g;
    Units16 u = load16(t.at(at, 16));
    Units16 in = Units16((u - all16(low)) <= all16(uint8_t(high - low)));
    if (at + 16 > end) in &= first_lanes(end - at);
    Lanes l = lanes_of(in);
    constexpr uint64_t kLow = 0x0101010101010101ull, kSpread = 0x0102040810204080ull;
    uint64_t bits = ((l.lo & kLow) * kSpread) >> 56 | (((l.hi & kLow) * kSpread) >> 56) << 8;
    m |= bits << (16 * g);
  }
  return m;
}

}  // namespace

std::optional<UnitRun> next_unit_run(const TapeUnits& t, size_t from, size_t stop, size_t end,
                                     uint8_t low, uint8_t high, size_t n) {
  n = std::clamp<size_t>(n, 1, 64);
  size_t run = 0;  // units in range just before i
  for (size_t i = from; i < end && i - run < stop; i += 64) {
    uint64_t m = in_range_bits(t, i, end, low, high);
    size_t begin;
    if (run + size_t(std::countr_one(m)) >= n) {
      begin = i - run;
    } else {
      // Bit s set where units s .. s + n - 1 of this step are all in range: runs of 2, 4, 8
      // .. by doubling, then of n.
      uint64_t a = m;
      size_t k = 1;
      for (; 2 * k <= n; k *= 2)
        a &= a >> k;
      if (n > k) a &= a >> (n - k);
      if (!a) {
        run = m == ~uint64_t(0) ? run + 64 : size_t(std::countl_one(m));
        continue;
      }
      begin = i + size_t(std::countr_zero(a));
    }
    if (begin >= stop) return std::nullopt;
    // Its end, as far as `stop` (a pilot of the run starts before it).
    size_t e = begin + n;
    while (e < std::min(end, stop)) {
      uint64_t more = in_range_bits(t, e, end, low, high);
      e += size_t(std::countr_one(more));
      if (more != ~uint64_t(0)) break;
    }
    return UnitRun{begin, std::min(e, end)};
  }
  return std::nullopt;
}

namespace {

// Within a fourth of its length, a pulse is one of a bit pilot's.
struct Window {
  uint8_t low, high;  // units
  bool operator()(uint8_t u) const { return u >= low && u <= high; }
};
Window window_of(double units) {
  return {uint8_t(std::ceil(units * 0.75)), uint8_t(std::min(254.0, std::floor(units * 1.25)))};
}

bool within_limit(double stretch) {
  return std::abs(stretch - 1) <= kTurboSpeedLimit;
}

double mean_units(uint64_t sum, uint64_t count) {
  return double(sum) / double(count);
}

}  // namespace

std::optional<PilotFound> find_bit_pilot(const PilotSearch& s, size_t from, size_t stop,
                                         uint16_t min, size_t& walked) {
  const bool one = s.format.pilot == Pilot::bit_one;
  const double ideal = (one ? s.format.one_units : s.format.zero_units) * s.clock_ratio;
  const Window in_pilot = window_of(ideal);
  const TapeUnits& t = s.tape;
  size_t i = from;
  // The units are read kReach at a time: most of the search is this walk, one unit a step.
  constexpr size_t kChunk = TapeUnits::kReach;
  while (i < stop) {
    while (i < stop) {
      size_t chunk = std::min(kChunk, stop - i);
      const uint8_t* u = t.at(i, chunk);
      size_t k = 0;
      while (k < chunk && !in_pilot(u[k]))
        ++k;
      i += k;
      if (k < chunk) break;
    }
    if (i >= stop) break;
    PilotFound p;
    p.begin = i;
    uint64_t sum = 0;
    size_t glitches = 0;
    // On while the pulses are of the pilot's bit; the first of the other bit is the sync
    // bit. A few pulses of the bit that are not of the pilot's length are glitches.
    for (bool going = true; going && i < s.end;) {
      size_t chunk = std::min(kChunk, s.end - i);
      const uint8_t* u = t.at(i, chunk);
      for (size_t k = 0; k < chunk; ++k, ++i) {
        uint8_t c = s.nominal(u[k]);
        if ((c & kPulsePause) || bool(c & kPulseOne) != one) {
          going = false;
          break;
        }
        if (in_pilot(u[k])) {
          ++p.count;
          sum += u[k];
        } else if (++glitches > 16 + p.count / 8) {
          going = false;
          break;
        }
      }
    }
    walked = std::max(walked, i);
    uint8_t next = i < s.end ? s.nominal(t[i]) : uint8_t(kPulsePause);
    bool sync_bit = !(next & kPulsePause) && bool(next & kPulseOne) != one;
    if (p.count >= min && sync_bit) {
      p.stretch = mean_units(sum, p.count) / ideal;
      p.after = i;
      if (within_limit(p.stretch)) return p;
    }
    if (i == p.begin) ++i;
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
    int b = s.nominal(s.tape[i]) & kPulseOne;
    sum[b] += s.tape[i];
    ++count[b];
  }
  const double ideal[2] = {s.format.zero_units * s.clock_ratio, s.format.one_units * s.clock_ratio};
  double measured = 0, expected = 0;
  for (int b = 0; b < 2; ++b) {
    if (count[b] == 0) continue;
    double mean = mean_units(sum[b], count[b]);
    if (!within_limit(mean / ideal[b])) return std::nullopt;
    measured += double(count[b]) * mean;
    expected += double(count[b]) * ideal[b];
  }
  return measured / expected;
}

}  // namespace

std::optional<PilotFound> find_byte_pilot(const PilotSearch& s, size_t from, size_t stop,
                                          uint8_t byte, uint16_t min) {
  const uint32_t frame = 8u + s.format.lead_bits;
  const uint32_t mask = (1u << frame) - 1;
  const uint32_t pattern = frame_pattern(s.format, byte);
  const TapeUnits& t = s.tape;
  uint32_t reg = 0, filled = 0;
  size_t i = from;
  const size_t limit = std::min(stop + frame, s.end);
  while (i < limit) {
    // Shifted in kReach units at a time, until the pattern is there.
    size_t chunk = std::min(TapeUnits::kReach, limit - i);
    const uint8_t* u = t.at(i, chunk);
    size_t k = 0;
    bool aligned = false;
    while (k < chunk && !aligned) {
      uint8_t c = s.nominal(u[k++]);
      if (c & kPulsePause) {
        filled = 0;
        continue;
      }
      reg = (reg << 1 | (c & kPulseOne)) & mask;
      aligned = ++filled >= frame && reg == pattern;
    }
    i += k;
    if (!aligned) continue;
    // Aligned: count the bytes that repeat it.
    PilotFound p;
    p.begin = i - frame;
    TurboReader r(t, s.end, i);
    r.use(&s.nominal, s.format.order, s.format.lead_bits);
    p.count = 1;
    size_t after = i;
    // Only bytes that read cleanly: a misfit (a lost lead bit, say) ends the pilot.
    while (true) {
      std::optional<uint8_t> v = r.byte();
      if (!v || *v != byte || r.read_errors() > 0) break;
      ++p.count;
      after = r.pos();
    }
    if (p.count >= min) {
      if (std::optional<double> stretch = measure(s, p.begin, after)) {
        p.stretch = *stretch;
        p.after = after;
        return p;
      }
    }
    // Not a pilot: go on past the bytes that repeated.
    if (after > i) {
      i = after;
      filled = 0;
    }
  }
  return std::nullopt;
}

}  // namespace dubrec
