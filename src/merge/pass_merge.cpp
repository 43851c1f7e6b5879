#include "merge/pass_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dubrec {
namespace {

// How far a stretch of the first pass may be widened to reach boundaries that another pass
// knows, pulses on either side.
constexpr size_t kWidest = 8;
constexpr double kBaseTolerance = 2.5;
constexpr double kRelativeTolerance = 0.01;

double units_in(const PassPulses& p, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i)
    sum += double(p[i].units);
  return sum;
}

uint32_t worst_in(const PassPulses& p, size_t from, size_t to) {
  uint32_t worst = 0;
  for (size_t i = from; i < to; ++i)
    worst = std::max(worst, p[i].uncertain);
  return worst;
}

// A stretch of another pass that can stand in for [first_from, first_to) of the first.
struct StandIn {
  size_t pass = 0;
  size_t first_from = 0, first_to = 0;
  size_t from = 0, to = 0;  // in that pass
  uint32_t uncertain = UINT32_MAX;
};

class Merger {
 public:
  explicit Merger(const std::vector<PassPulses>& passes) : passes_(passes) {
    const PassPulses& first = passes.front();
    result_.passes.resize(passes.size());
    alignments_.resize(passes.size());
    for (size_t k = 0; k < passes.size(); ++k) {
      PassMergeInfo& info = result_.passes[k];
      info.pulses = passes[k].size();
      info.uncertain = size_t(std::count_if(passes[k].begin(), passes[k].end(),
                                            [](const PassPulse& p) { return p.uncertain > 0; }));
      if (k == 0) {
        info.aligned = true;
        continue;
      }
      alignments_[k] = align_passes(first, passes[k]);
      info.aligned = alignments_[k].aligned;
      info.speed = alignments_[k].speed;
    }
  }

  MergedPasses run() {
    const PassPulses& first = passes_.front();
    size_t j = 0;
    while (j < first.size()) {
      if (first[j].uncertain == 0) {
        ++j;
        continue;
      }
      size_t end = j;
      while (end < first.size() && first[end].uncertain > 0)
        ++end;
      StandIn best = best_stand_in(j, end);
      if (best.uncertain < worst_in(first, j, end)) {
        keep_first_up_to(best.first_from);
        take(best);
        j = best.first_to;
      } else {
        j = end;
      }
    }
    keep_first_up_to(first.size());
    for (const PassPulse& p : result_.pulses)
      result_.uncertain += p.uncertain > 0;
    return std::move(result_);
  }

 private:
  // The stand-in with the smallest uncertainty, and of those the shortest, among the passes
  // that know boundaries around [from, to) and take the same time between them.
  StandIn best_stand_in(size_t from, size_t to) const {
    StandIn best;
    for (size_t k = 1; k < passes_.size(); ++k) {
      if (!alignments_[k].aligned) continue;
      const std::vector<int32_t>& sync = alignments_[k].sync;
      size_t a = from;
      while (sync[a] < 0 && a > emitted_ && from - a < kWidest)
        --a;
      size_t b = to;
      while (sync[b] < 0 && b < passes_.front().size() && b - to < kWidest)
        ++b;
      if (sync[a] < 0 || sync[b] < 0 || sync[b] < sync[a]) continue;
      StandIn s{k, a, b, size_t(sync[a]), size_t(sync[b]), 0};
      double span = units_in(passes_.front(), a, b);
      double theirs = alignments_[k].speed * units_in(passes_[k], s.from, s.to);
      if (std::abs(span - theirs) > kBaseTolerance + kRelativeTolerance * span) continue;
      s.uncertain = worst_in(passes_[k], s.from, s.to);
      bool better = s.uncertain < best.uncertain ||
                    (s.uncertain == best.uncertain &&
                     s.first_to - s.first_from < best.first_to - best.first_from);
      if (better) best = s;
    }
    return best;
  }

  void keep_first_up_to(size_t to) {
    const PassPulses& first = passes_.front();
    for (size_t i = emitted_; i < to; ++i)
      result_.pulses.push_back(first[i]);
    result_.passes[0].pulses_given += to - emitted_;
    emitted_ = to;
  }

  // The stand-in's pulses, scaled to fill exactly the time the first pass took between the
  // same boundaries: those boundaries are edges the first pass timed well. The rounding is
  // carried along, so the lengths add up to that time.
  void take(const StandIn& s) {
    const PassPulses& theirs = passes_[s.pass];
    double span = units_in(passes_.front(), s.first_from, s.first_to);
    double total = units_in(theirs, s.from, s.to);
    double scale = total > 0 ? span / total : 1;
    double so_far = 0;
    int64_t given = 0;
    for (size_t i = s.from; i < s.to; ++i) {
      so_far += double(theirs[i].units) * scale;
      int64_t upto = std::llround(so_far);
      result_.pulses.push_back({std::max<int64_t>(upto - given, 1), theirs[i].uncertain});
      given = upto;
    }
    result_.passes[s.pass].pulses_given += s.to - s.from;
    emitted_ = s.first_to;
  }

  const std::vector<PassPulses>& passes_;
  std::vector<PassAlignment> alignments_;
  MergedPasses result_;
  size_t emitted_ = 0;  // the first pass's pulses before this are in the result
};

}  // namespace

MergedPasses merge_passes(const std::vector<PassPulses>& passes) {
  return Merger(passes).run();
}

}  // namespace dubrec
