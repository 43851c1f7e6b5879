/*
 * Turns wave lengths in cycles into figures for a report. Class centres and spreads come either
 * from sums gathered elsewhere or, for a tape without blocks, from a histogram whose strongest
 * peak near the short length sets the class limits. The waves between known stretches are split at
 * pauses, and each long enough piece gets its own histogram and up to four peaks. Histograms count
 * in TAP units of 8 cycles.
 */
#include "check/wave_figures.h"

#include <algorithm>
#include <cmath>

#include "check/class_table.h"

namespace dubrec {
namespace {

constexpr size_t kUnits = ClassTable::kUnits;
// The lower edge of the last unit, where unit_of() gathers everything longer; pauses therefore
// share one bin that holds no usable length.
constexpr uint64_t kPauseCycles = (kUnits - 1) * 8;
constexpr size_t kMaxPeaks = 4;
constexpr double kMinPeakShare = 0.05;

// Drops the remainder: waves of 368 to 375 cycles all land in unit 46, which later counts as 368.
size_t unit_of(uint64_t wave) {
  return size_t(std::min<uint64_t>(wave >> 3, kUnits - 1));
}

// The spread is the root of the mean square less the squared mean. Waves of 360 and 376 give
// centre 368 and 135488 - 135424 = 64, so spread 8. The max() keeps a rounding error below zero
// out of the root.
ClassFigure figure(double count, double sum, double squares) {
  ClassFigure f;
  f.count = uint64_t(count);
  if (count == 0) return f;
  f.centre_cycles = sum / count;
  f.spread_cycles = std::sqrt(std::max(0.0, squares / count - f.centre_cycles * f.centre_cycles));
  return f;
}

// A histogram over TAP units with the smoothing of three neighbours.
uint64_t smoothed(const std::vector<uint32_t>& h, size_t u) {
  uint64_t s = h[u];
  if (u > 0) s += h[u - 1];
  if (u + 1 < h.size()) s += h[u + 1];
  return s;
}

}  // namespace

std::array<ClassFigure, 3> figures_of(const ClassSums& sums) {
  std::array<ClassFigure, 3> f;
  // The sums are in TAP units, so lengths scale by 8 and squares by 8 * 8.
  for (int c = 0; c < 3; ++c)
    f[size_t(c)] =
        figure(double(sums.count[c]), 8.0 * double(sums.sum[c]), 64.0 * double(sums.squares[c]));
  return f;
}

std::array<ClassFigure, 3> figures_of_histogram(std::span<const uint64_t> waves,
                                                const RomFormatRules& rules) {
  std::vector<uint32_t> h(kUnits, 0);
  for (uint64_t w : waves)
    ++h[unit_of(w)];
  // Searches from 0.7 of the short length up to the middle between short and medium, so that a
  // strong medium peak is not taken for the short one. With 368 and 528 cycles that is units 32 to
  // 55.
  size_t low = size_t(rules.short_cycles * 0.7 / 8);
  size_t high = (rules.short_cycles + rules.medium_cycles) / 16;
  size_t peak = low;
  for (size_t u = low; u < high; ++u)
    if (smoothed(h, u) > smoothed(h, peak)) peak = u;
  // The mean of the peak's three bins places the short length finer than one unit: 30 waves at 368
  // and 10 at 376 give 370. Empty bins fall back to the nominal length.
  double n = 0, sum = 0;
  for (size_t u = peak > 0 ? peak - 1 : 0; u <= peak + 1; ++u) {
    n += h[u];
    sum += double(h[u]) * double(u * 8);
  }
  double shrt = n > 0 ? sum / n : rules.short_cycles;
  ClassTable table;
  table.set(limits_of(centres_for_short(rules, shrt)));
  double count[3] = {}, total[3] = {}, squares[3] = {};
  // Leaves out the last bin, whose waves have no true length. Misfits are skipped before the class
  // serves as an index.
  for (size_t u = 0; u + 1 < kUnits; ++u) {
    WaveClass c = table(u * 8);
    if (c == kMisfit || h[u] == 0) continue;
    double w = double(u * 8);
    count[c] += h[u];
    total[c] += h[u] * w;
    squares[c] += h[u] * w * w;
  }
  std::array<ClassFigure, 3> f;
  for (int c = 0; c < 3; ++c)
    f[size_t(c)] = figure(count[c], total[c], squares[c]);
  return f;
}

namespace {

// Reuses one histogram for all pieces, so it must be all zero whenever a new piece starts.
class StretchLister {
 public:
  StretchLister(std::span<const uint64_t> waves, size_t& stray)
      : w_(waves), stray_(stray), h_(kUnits, 0) {}

  // Waves [begin, end) starting at `cycles`.
  void gap(size_t begin, size_t end, uint64_t cycles) {
    size_t i = begin;
    while (i < end) {
      while (i < end && w_[i] >= kPauseCycles)
        cycles += w_[i++];
      size_t start = i;
      uint64_t start_cycles = cycles;
      size_t lo = kUnits, hi = 0;
      while (i < end && w_[i] < kPauseCycles) {
        size_t u = unit_of(w_[i]);
        ++h_[u];
        lo = std::min(lo, u);
        hi = std::max(hi, u);
        cycles += w_[i++];
      }
      size_t count = i - start;
      // The gap ended in a pause; lo and hi were not set and there is nothing to clear.
      if (count == 0) continue;
      if (count < kMinListedWaves)
        stray_ += count;
      else
        stretches_.push_back({start_cycles, cycles, count, peaks(lo, hi, count)});
      // Clears just the bins this piece touched, after peaks() has read them.
      std::fill(h_.begin() + long(lo), h_.begin() + long(hi) + 1, 0);
    }
  }

  std::vector<UnknownStretch> take() { return std::move(stretches_); }

 private:
  std::vector<HistogramPeak> peaks(size_t lo, size_t hi, size_t count) const {
    struct Candidate {
      size_t unit;
      uint64_t weight;
    };
    std::vector<Candidate> found;
    // One bin wider on each side: a smoothed plateau may start there.
    for (size_t u = lo > 0 ? lo - 1 : 0; u <= std::min(hi + 1, kUnits - 1); ++u) {
      uint64_t s = smoothed(h_, u);
      // Strict on the left but not on the right, so a plateau counts once, at its left end. If all
      // waves lie in unit 50, units 49 to 51 smooth to the same value and 49 is taken; the mean
      // below still gives 50.
      bool left = u == 0 || s > smoothed(h_, u - 1);
      bool right = u + 1 >= kUnits || s >= smoothed(h_, u + 1);
      if (left && right && double(s) >= kMinPeakShare * double(count)) found.push_back({u, s});
    }
    // Keeps the strongest peaks, then puts them back in order of length.
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
    if (found.size() > kMaxPeaks) found.resize(kMaxPeaks);
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.unit < b.unit; });
    std::vector<HistogramPeak> out;
    for (const Candidate& c : found) {
      double n = 0, sum = 0;
      for (size_t u = c.unit > 0 ? c.unit - 1 : 0; u <= std::min(c.unit + 1, kUnits - 1); ++u) {
        n += h_[u];
        sum += double(h_[u]) * double(u);
      }
      // The bins cannot be empty, since the candidate passed the minimum share. Peaks two units
      // apart share a bin, so the shares can add up to more than 1.
      out.push_back({sum / n, double(c.weight) / double(count)});
    }
    return out;
  }

  std::span<const uint64_t> w_;
  size_t& stray_;
  std::vector<uint32_t> h_;
  std::vector<UnknownStretch> stretches_;
};

}  // namespace

// `known` must be in tape order. The cycle count restarts from each stretch's own end, and `stray`
// is added to, not reset.
std::vector<UnknownStretch> unknown_stretches(std::span<const uint64_t> waves,
                                              const std::vector<KnownStretch>& known,
                                              size_t& stray) {
  StretchLister lister(waves, stray);
  size_t at = 0;
  uint64_t cycles = 0;
  for (const KnownStretch& k : known) {
    lister.gap(at, k.begin, cycles);
    at = k.end;
    cycles = k.end_cycles;
  }
  lister.gap(at, waves.size(), cycles);
  return lister.take();
}

}  // namespace dubrec
