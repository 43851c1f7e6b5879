#include "realtime/tape_comparison.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "realtime/tap_alignment.h"

namespace dubrec::realtime {
namespace {

// A recorded pulse is a whole number of units, its source piece may not be: off by more than
// two units is beyond 2.5.
constexpr double kMoreThanTwoUnits = 2.5;

constexpr double kCyclesPerUnit = 8;
// A recording that begins with a pulse longer than a pulse byte begins in silence: its
// start is when the timing began, not an edge.
constexpr double kLongestPulseByte = 255;
// Deviations come in steps of half a unit (half waves of odd lengths); a little slack
// keeps a step from falling to the wrong side of its class by rounding.
constexpr double kClassSlack = 1e-6;

std::vector<uint64_t> full_waves(const TapFile& tap) {
  if (!tap.half_wave()) return tap.pulses;
  std::vector<uint64_t> waves;
  for (size_t i = 0; i < tap.pulses.size(); i += 2)
    waves.push_back(tap.pulses[i] + (i + 1 < tap.pulses.size() ? tap.pulses[i + 1] : 0));
  return waves;
}

// Source pieces in TAP units: full waves, or their low and high halves (the datasette's
// edge comes in the middle of a wave; a half-wave file has them as they are).
std::vector<double> source_pieces(const TapFile& tap, Waves waves) {
  std::vector<double> pieces;
  if (tap.half_wave() && waves == Waves::half) {
    for (uint64_t p : tap.pulses)
      pieces.push_back(double(p) / kCyclesPerUnit);
    return pieces;
  }
  for (uint64_t p : full_waves(tap)) {
    if (waves == Waves::full) {
      pieces.push_back(double(p) / kCyclesPerUnit);
    } else {
      pieces.push_back(double(p) / (2 * kCyclesPerUnit));
      pieces.push_back(double(p) / (2 * kCyclesPerUnit));
    }
  }
  return pieces;
}

// The middle one of the lengths that are pulse bytes (silences and long pulses left out).
double median_pulse(const std::vector<double>& units) {
  std::vector<double> bytes;
  for (double u : units)
    if (u <= kLongestPulseByte) bytes.push_back(u);
  if (bytes.empty()) return 0;
  std::nth_element(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2), bytes.end());
  return bytes[bytes.size() / 2];
}

// Half waves are half as long as full ones: whichever the recording's typical pulse is
// nearer to (by ratio). Counting pulses would not do: a recording that lost many edges in
// stalls holds fewer pulses than the tape has waves.
Waves waves_of_recording(const std::vector<double>& recorded, const TapFile& source) {
  std::vector<double> source_units;
  for (uint64_t p : full_waves(source))
    source_units.push_back(double(p) / kCyclesPerUnit);
  double full = median_pulse(source_units), seen = median_pulse(recorded);
  if (full <= 0 || seen <= 0) return Waves::full;
  return std::abs(std::log(seen / full)) <= std::abs(std::log(2 * seen / full)) ? Waves::full
                                                                                : Waves::half;
}

int deviation_class(double d) {
  double a = std::abs(d);
  return a <= 0.5 + kClassSlack ? 0 : a <= 1.5 + kClassSlack ? 1 : 2;
}

// The recorded edges a C64 would act on: the falls. Half-wave recordings alternate fall
// and rise; which is which comes from the source edges matched (even ones are falls).
std::vector<uint64_t> falls_to_waves(const std::vector<double>& recorded,
                                     const std::vector<int64_t>& match, bool starts_on_edge) {
  std::vector<double> at;       // time of each recorded edge
  std::vector<int64_t> source;  // its source edge
  double t = 0;
  for (size_t j = 0; j < recorded.size(); ++j) {
    if (j > 0 || starts_on_edge) {
      at.push_back(t);
      source.push_back(match[j]);
    }
    t += recorded[j];
  }
  size_t first = 0;
  while (first < source.size() && source[first] == kNoEdge)
    ++first;
  std::vector<uint64_t> waves;
  if (first == source.size()) return waves;
  std::vector<bool> fall(at.size());
  fall[first] = source[first] % 2 == 0;
  for (size_t e = first; e-- > 0;)
    fall[e] = !fall[e + 1];
  for (size_t e = first + 1; e < at.size(); ++e)
    fall[e] = source[e] != kNoEdge ? source[e] % 2 == 0 : !fall[e - 1];
  std::optional<double> last;
  for (size_t e = 0; e < at.size(); ++e) {
    if (!fall[e]) continue;
    if (last) waves.push_back(uint64_t(std::llround((at[e] - *last) * kCyclesPerUnit)));
    last = at[e];
  }
  return waves;
}

}  // namespace

TapeComparison compare_tapes(const TapFile& source, const TapFile& recorded,
                             std::optional<Waves> waves) {
  TapeComparison c;
  const double to_source = double(source.header.clock_hz) / double(recorded.header.clock_hz);
  std::vector<double> rec;
  rec.reserve(recorded.pulses.size());
  for (uint64_t p : recorded.pulses)
    rec.push_back(double(p) * to_source / kCyclesPerUnit);
  c.waves = waves ? *waves : waves_of_recording(rec, source);
  std::vector<double> pieces = source_pieces(source, c.waves);
  c.source_pieces = pieces.size();
  c.recorded_pulses = rec.size();
  const size_t m = rec.size();
  const bool starts_on_edge = m > 0 && rec[0] <= kLongestPulseByte;

  Alignment al = align_in_time(pieces, rec, starts_on_edge, c.waves == Waves::half);
  const std::vector<int64_t>& b = al.source_edge_of_boundary;
  c.resyncs = al.resyncs;
  c.deviation.assign(m, std::nullopt);
  c.error.assign(m, false);
  c.start_s.resize(m);
  const double units_per_second = double(source.header.clock_hz) / kCyclesPerUnit;
  double t = 0;
  for (size_t j = 0; j < m; ++j) {
    c.start_s[j] = t / units_per_second;
    t += rec[j];
  }

  size_t first = 0, last = m;
  while (first <= m && b[first] == kNoEdge)
    ++first;
  while (last > first && b[last] == kNoEdge)
    --last;
  // A half-wave recording that begins in silence holds it as a wave of its own, so that
  // its halves stay paired: the cut between the silent halves at its start is no edge of
  // the tape, and no extra one either.
  size_t silent_start = 0;
  while (silent_start < m && rec[silent_start] > kLongestPulseByte)
    ++silent_start;
  size_t matched = 0;
  for (size_t j = 0; j <= m; ++j) {
    bool is_edge =
        (j > 0 || starts_on_edge) && j < m && !(c.waves == Waves::half && j < silent_start);
    if (b[j] != kNoEdge)
      ++matched;
    else if (is_edge)
      ++c.extra;
  }
  if (first > m) {  // nothing lines up: the whole recording is silence or noise to us
    c.leading = m;
    c.source_edges_before = pieces.size();
  } else {
    c.leading = first;
    c.trailing = m - last;
    c.source_edges_before = size_t(b[first]);
    c.source_edges_after = pieces.size() - size_t(b[last]);
    c.missing = size_t(b[last] - b[first] + 1) - matched;
  }
  for (size_t j = c.leading; j < m - c.trailing; ++j) {
    if (b[j] == kNoEdge || b[j + 1] != b[j] + 1) {
      c.error[j] = true;
      continue;
    }
    double d = rec[j] - pieces[size_t(b[j])];
    c.deviation[j] = d;
    ++c.compared;
    int k = deviation_class(d);
    (k == 0 ? c.exact : k == 1 ? c.off_by_1 : c.off_by_more)++;
    if (std::abs(d) > kMoreThanTwoUnits) ++c.off_by_more_than_2;
    c.error[j] = k > 1;
    if (std::abs(d) > std::abs(c.worst)) c.worst = d, c.worst_pulse = j;
  }

  c.source_rom = find_rom_blocks(full_waves(source));
  if (c.waves == Waves::full) {
    std::vector<uint64_t> cycles;
    for (double r : rec)
      cycles.push_back(uint64_t(std::llround(r * kCyclesPerUnit)));
    c.recorded_rom = find_rom_blocks(cycles);
  } else {
    c.recorded_rom = find_rom_blocks(falls_to_waves(rec, b, starts_on_edge));
  }
  return c;
}

MarkCheck check_marks(const TapeComparison& c, const std::vector<UncertainPulse>& marks) {
  MarkCheck check;
  std::unordered_set<size_t> named;
  for (const UncertainPulse& u : marks) {
    if (u.index >= c.recorded_pulses) {
      check.error = "pulse " + std::to_string(u.index) + " of the uncertain list is beyond the " +
                    std::to_string(c.recorded_pulses) + " pulses of the recording";
      return check;
    }
    named.insert(u.index);
    const std::optional<double>& d = c.deviation[u.index];
    if (d && std::abs(*d) > u.uncertainty_units + 1 + kClassSlack) ++check.understated;
  }
  check.marks = named.size();
  for (size_t j = 0; j < c.recorded_pulses; ++j) {
    bool is_named = named.count(j) > 0;
    if (c.error[j] && !is_named && !check.first_unmarked) check.first_unmarked = j;
    if (c.error[j])
      (is_named ? check.marked_errors : check.unmarked_errors)++;
    else if (is_named)
      ++check.marks_on_good;
  }
  return check;
}

}  // namespace dubrec::realtime
