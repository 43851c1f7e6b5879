#include "merge/pass_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "merge/edge_merge.h"

namespace dubrec {
namespace {

// How far a stretch of the first pass may be widened to reach boundaries that another pass
// knows, pulses on either side.
constexpr size_t kWidest = 8;
// The same for a stretch merged edge by edge: it can take in the places where another pass
// lost waves nearby, and part between them.
constexpr size_t kWidestForEdges = 32;
// Two passes take the same time between two moments they both know, to within this: a
// little for the edges, a little more for the motors' drift over a longer stretch (their
// speeds already set against each other). Where one pass looked away for a good part of a
// second, a few waves lost in a leader make a difference of only a few tenths of a percent.
constexpr double kBaseTolerance = 2.5;
constexpr double kRelativeTolerance = 0.003;

double span_tolerance(double span) {
  return kBaseTolerance + kRelativeTolerance * span;
}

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

// A piece of a patch: pulses [from, to) of one pass, and where its ends lie in time, from
// the start of the patch, as each of the two passes timed those edges (the other pass's
// times scaled to the first's).
struct Piece {
  size_t pass = 0;
  size_t from = 0, to = 0;
  double start_first = 0, start_other = 0;
  double end_first = 0, end_other = 0;
  uint32_t uncertain = 0;  // its worst pulse
};

// What stands in for the first pass's [first_from, first_to): pieces of the first pass and
// of one other, in tape order, meeting where both passes have an edge at the same moment.
struct Patch {
  size_t first_from = 0, first_to = 0;
  std::vector<Piece> pieces;
  uint32_t uncertain = UINT32_MAX;  // the worst pulse of the pieces
};

// Two edges of the two passes, between the same two known moments, are one when their times
// from the first of them agree this closely (the other pass's times scaled to fit).
constexpr double kSameEdgeUnits = 3;
// A certain piece that has to be stretched or squeezed by more than this to fit between the
// times of its edges is certain no longer: its edges are timed well, so a piece of a few
// pulses differs by a unit or so at most, and more means the two time lines drifted apart.
constexpr double kLeastShift = 1.5;

// Boundary b lies between two certain pulses.
bool edge_timed_well(const PassPulses& p, size_t b) {
  return b > 0 && b < p.size() && p[b - 1].uncertain == 0 && p[b].uncertain == 0;
}

void note_tied_span(const std::vector<int32_t>& sync, PassMergeInfo& info) {
  for (size_t j = 0; j < sync.size(); ++j) {
    if (sync[j] < 0) continue;
    if (!info.tied) info.first_tied = j;
    info.last_tied = j;
    info.tied = true;
  }
}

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
      note_tied_span(alignments_[k].sync, info);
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
      size_t merged_to = 0;
      if (merge_edges_around(j, end, merged_to)) {
        j = merged_to;
        continue;
      }
      Patch best = best_patch(j, end);
      if (best.uncertain < worst_in(first, j, end)) {
        keep_first_up_to(best.first_from);
        apply(best);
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
  // The boundary near `at`, going `step`, that the most aligned passes know (the nearest of
  // those), no further than kWidestForEdges and never back into what is merged already.
  size_t widest_known(size_t at, int step) const {
    size_t best = at, best_count = 0;
    for (size_t d = 0; d <= kWidestForEdges; ++d) {
      if (step < 0 && (d > at || at - d < emitted_)) break;
      size_t b = step < 0 ? at - d : at + d;
      if (b > passes_.front().size()) break;
      size_t count = 0;
      for (size_t k = 1; k < passes_.size(); ++k)
        count += alignments_[k].aligned && alignments_[k].sync[b] >= 0;
      if (count > best_count) {
        best = b;
        best_count = count;
      }
    }
    return best_count > 0 ? best : SIZE_MAX;
  }

  // The uncertain pulses [from, to) of the first pass merged edge by edge with every pass that
  // knows two moments around them and takes the same time between; false when the edges
  // cannot be settled so (the patch is tried then).
  bool merge_edges_around(size_t from, size_t to, size_t& merged_to) {
    const PassPulses& first = passes_.front();
    size_t a = widest_known(from, -1), b = widest_known(to, +1);
    if (a == SIZE_MAX || b == SIZE_MAX || b <= a) return false;
    std::vector<EdgeTrack> tracks{{&first, a, b}};
    std::vector<size_t> pass_of_track{0};
    double span = 0;
    for (size_t i = a; i < b; ++i)
      span += exact_units(first[i]);
    for (size_t k = 1; k < passes_.size(); ++k) {
      const PassAlignment& al = alignments_[k];
      if (!al.aligned || al.sync[a] < 0 || al.sync[b] <= al.sync[a]) continue;
      EdgeTrack t{&passes_[k], size_t(al.sync[a]), size_t(al.sync[b])};
      double theirs = 0;
      for (size_t i = t.from; i < t.to; ++i)
        theirs += exact_units(passes_[k][i]);
      if (std::abs(span - al.speed * theirs) > span_tolerance(span)) continue;
      tracks.push_back(t);
      pass_of_track.push_back(k);
    }
    if (tracks.size() < 2) return false;
    MergedStretch m = merge_edges(tracks);
    if (!m.settled) return false;
    keep_first_up_to(a);
    result_.pulses.insert(result_.pulses.end(), m.pulses.begin(), m.pulses.end());
    for (size_t t = 0; t < tracks.size(); ++t)
      result_.passes[pass_of_track[t]].pulses_given += m.given[t];
    result_.contradictions += m.contradictions;
    emitted_ = b;
    merged_to = b;
    return true;
  }

  // The patch with the smallest uncertainty, and of those the shortest, among the passes that
  // know moments around [from, to) and take the same time between them.
  Patch best_patch(size_t from, size_t to) const {
    Patch best;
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
      double span = units_in(passes_.front(), a, b);
      double theirs = alignments_[k].speed * units_in(passes_[k], size_t(sync[a]), size_t(sync[b]));
      if (std::abs(span - theirs) > span_tolerance(span)) continue;
      Patch p = patch_from(k, a, b, size_t(sync[a]), size_t(sync[b]));
      bool better = p.uncertain < best.uncertain ||
                    (p.uncertain == best.uncertain &&
                     p.first_to - p.first_from < best.first_to - best.first_from);
      if (better) best = std::move(p);
    }
    return best;
  }

  // Between two moments both passes know, the edges they share cut the stretch into pieces;
  // each piece comes from the first pass where it is certain there, else from the other
  // where that is less uncertain. A shared edge is safe to cut at when the pulses on both
  // sides of it are certain, which is what the choice of pieces makes of it: a piece that is
  // certain has both its edges right.
  Patch patch_from(size_t k, size_t a, size_t b, size_t oa, size_t ob) const {
    const PassPulses& first = passes_.front();
    const PassPulses& other = passes_[k];
    double scale = units_in(first, a, b) / std::max(units_in(other, oa, ob), 1.0);
    Patch p{a, b, {}, 0};
    size_t x = a, y = oa, x0 = a, y0 = oa;
    double tx = 0, ty = 0, tx0 = 0, ty0 = 0;
    auto cut = [&]() {
      uint32_t mine = worst_in(first, x0, x), theirs = worst_in(other, y0, y);
      bool take_theirs = mine > 0 && theirs < mine;
      Piece piece{
          take_theirs ? k : 0,        take_theirs ? y0 : x0, take_theirs ? y : x, tx0, ty0, tx, ty,
          take_theirs ? theirs : mine};
      Piece* last = p.pieces.empty() ? nullptr : &p.pieces.back();
      if (last && last->pass == piece.pass && last->to == piece.from) {
        last->to = piece.to;
        last->end_first = piece.end_first;
        last->end_other = piece.end_other;
        last->uncertain = std::max(last->uncertain, piece.uncertain);
      } else if (piece.from != piece.to) {
        p.pieces.push_back(piece);
      }
      p.uncertain = std::max(p.uncertain, piece.uncertain);
      x0 = x;
      y0 = y;
      tx0 = tx;
      ty0 = ty;
    };
    while (x < b || y < ob) {
      double nx = x < b ? tx + double(first[x].units) : INFINITY;
      double ny = y < ob ? ty + scale * double(other[y].units) : INFINITY;
      if (std::abs(nx - ny) <= kSameEdgeUnits) {
        tx = nx;
        ty = ny;
        ++x;
        ++y;
        // An edge both passes timed well (certain pulses on both sides in each) is where the
        // two time lines meet again: their rounding differences do not add up over the patch.
        if (edge_timed_well(first, x) && edge_timed_well(other, y)) ty = tx;
        cut();
      } else if (nx < ny) {
        tx = nx;
        ++x;
      } else {
        ty = ny;
        ++y;
      }
    }
    if (x0 != x || y0 != y) cut();
    return p;
  }

  void keep_first_up_to(size_t to) {
    const PassPulses& first = passes_.front();
    for (size_t i = emitted_; i < to; ++i)
      result_.pulses.push_back(first[i]);
    result_.passes[0].pulses_given += to - emitted_;
    emitted_ = to;
  }

  // Where the edge between pieces n - 1 and n lies, from the start of the patch: as the
  // pass that timed it well took it. A certain piece timed both its edges well; the first
  // pass's edges go first. The patch's own ends are edges both passes timed well.
  static double edge_between(const Patch& patch, size_t n) {
    if (n == 0) return 0;
    if (n == patch.pieces.size()) return patch.pieces.back().end_first;
    const Piece& left = patch.pieces[n - 1];
    const Piece& right = patch.pieces[n];
    auto time_of = [](const Piece& piece, bool at_end) {
      if (piece.pass == 0) return at_end ? piece.end_first : piece.start_first;
      return at_end ? piece.end_other : piece.start_other;
    };
    if (left.uncertain == 0 && left.pass == 0) return time_of(left, true);
    if (right.uncertain == 0 && right.pass == 0) return time_of(right, false);
    if (left.uncertain == 0) return time_of(left, true);
    if (right.uncertain == 0) return time_of(right, false);
    return left.end_first;
  }

  // The pieces of the patch in turn, each scaled to fill the time between its edges; the
  // rounding is carried along, so the lengths add up to the time of the whole patch, which
  // the first pass timed well at both ends. A certain piece that has to be stretched to fit
  // takes on the stretch as its uncertainty.
  void apply(const Patch& patch) {
    for (size_t n = 0; n < patch.pieces.size(); ++n) {
      const Piece& piece = patch.pieces[n];
      const PassPulses& pulses = passes_[piece.pass];
      double start = edge_between(patch, n), end = edge_between(patch, n + 1);
      double own = piece.pass == 0 ? piece.end_first - piece.start_first
                                   : piece.end_other - piece.start_other;
      double total = units_in(pulses, piece.from, piece.to);
      double scale = total > 0 ? (end - start) / total : 1;
      double shift = std::abs((end - start) - own);
      uint32_t added = shift > kLeastShift ? uint32_t(std::ceil(shift)) + 1 : 0;
      double so_far = start;
      int64_t given = std::llround(start);
      for (size_t i = piece.from; i < piece.to; ++i) {
        so_far += double(pulses[i].units) * scale;
        int64_t upto = std::llround(so_far);
        result_.pulses.push_back(
            {std::max<int64_t>(upto - given, 1), std::max(pulses[i].uncertain, added)});
        given = upto;
      }
      result_.passes[piece.pass].pulses_given += piece.to - piece.from;
    }
    emitted_ = patch.first_to;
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
