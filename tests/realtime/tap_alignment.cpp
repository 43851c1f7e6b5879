#include "realtime/tap_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace dubrec::realtime {
namespace {

// A recorded edge within this of a source edge (either way) is that edge, seen in time. The
// capture sees an edge about a microsecond late and rounds each pulse to the unit, so an
// edge seen in time is well within it; and no two edges of a tape are this close.
constexpr double kMatchUnits = 4;
// The offset between the two time lines follows the edges seen in time: the recording's
// rounding errors add up from pulse to pulse (a random walk of many units over a long
// tape). An edge is never seen early, so one that comes earlier than predicted sets the
// offset at once; one that comes later may only have been seen late, and moves it by this
// share of the difference.
constexpr double kLatePull = 0.25;
// How far the first recorded edge may stand from the first source edge, in edges, when
// the start is looked for.
constexpr int64_t kStartSearchEdges = 32;
// Signs that the time line has jumped: this many recorded edges in a row that match no
// source edge or only late ones, or one match that passes over this many source edges.
constexpr size_t kLostAfterMisses = 16;
constexpr size_t kLostAfterSkip = 64;
// A new footing is looked for within this many source edges either way, judged by how
// many of the next kResyncProbe recorded edges it puts on a source edge. The probe is
// long, since ROM data is regular enough that a wrong footing can fit a few dozen edges.
constexpr size_t kResyncWindowEdges = 2048;
constexpr size_t kResyncProbe = 128;
constexpr size_t kResyncFewest = 16;  // a probe shorter than this (near the end) proves nothing

// A recorded pulse this long may have swallowed the short pulse after it: the conversion
// adds the pulse that ends a silence (longer than a timer turn, 54.9 ms, some 6700 units)
// to the silence. After one, the recording's edges may have skipped a level.
constexpr double kSilenceUnits = 5000;

struct Timelines {
  std::vector<double> source;       // time of every source edge
  std::vector<double> recorded;     // time of every recorded edge
  std::vector<size_t> boundary_of;  // recorded edge -> its boundary
  std::vector<bool> after_long;     // recorded edge -> it ends a silence
  // Falls and rises take turns on both sides (half waves): a recorded edge can only be a
  // source edge of its own level, even source edges being falls.
  bool alternating = false;
};

Timelines timelines(const std::vector<double>& pieces, const std::vector<double>& recorded,
                    bool starts_on_edge, bool alternating) {
  Timelines t;
  t.alternating = alternating;
  double at = 0;
  t.source.reserve(pieces.size() + 1);
  for (double p : pieces) {
    t.source.push_back(at);
    at += p;
  }
  // The datasette ends the last piece with an edge of its own.
  if (!pieces.empty()) t.source.push_back(at);
  at = 0;
  for (size_t j = 0; j < recorded.size(); ++j) {
    if (j > 0 || starts_on_edge) {
      t.recorded.push_back(at);
      t.boundary_of.push_back(j);
      t.after_long.push_back(j > 0 && recorded[j - 1] > kSilenceUnits);
    }
    at += recorded[j];
  }
  return t;
}

class Tracker {
 public:
  Tracker(const Timelines& t, bool resync) : t_(t), resync_(resync) {}

  // Matches from recorded edge `a` = source edge `k` on; the match of every recorded edge.
  std::vector<int64_t> run(size_t a, size_t k) {
    std::vector<int64_t> match(t_.recorded.size(), kNoEdge);
    match[a] = int64_t(k);
    in_time_ = 1;
    offset_ = t_.source[k] - t_.recorded[a];
    next_ = k + 1;
    level_from_ = {a, k};
    // Recorded edges in a row that matched nothing, or only late: one late edge is a
    // stall, a run of them is a time line that no longer fits.
    size_t misses = 0, patience = kLostAfterMisses;
    for (size_t j = a + 1; j < t_.recorded.size(); ++j) {
      std::optional<size_t> p = candidate(j);
      bool jumped = p && *p - next_ >= kLostAfterSkip;
      if (resync_ && (jumped || misses >= patience)) {
        size_t from = jumped ? j : j - misses;
        if (find_footing(from)) {
          ++resyncs_;
          undo(match, from, j, a);
          j = from;
          misses = 0;
          patience = kLostAfterMisses;
          p = candidate(j);
        } else if (!jumped) {
          patience *= 2;  // nothing better near here: look again later, not at every edge
        }
      }
      if (p) p = unless_the_next_is_in_time(j, *p);
      if (!p) {
        ++misses;
        continue;
      }
      double t = t_.recorded[j] + offset_;
      match[j] = int64_t(*p);
      next_ = *p + 1;
      if (t_.after_long[j]) level_from_ = {j, *p};
      double late = t - t_.source[*p];
      if (std::abs(late) <= kMatchUnits) {
        offset_ -= late <= 0 ? late : kLatePull * late;
        ++in_time_;
        misses = 0;
      } else {
        ++misses;
      }
    }
    return match;
  }

  // Edges matched in time: how well a start fits.
  size_t in_time() const { return in_time_; }
  size_t resyncs() const { return resyncs_; }

 private:
  struct Level {
    size_t recorded, source;  // a recorded edge and the source edge of its level
  };

  // Whether source edge p has the level of recorded edge j, counted from `from`.
  bool same_level(size_t p, size_t j, const Level& from) const {
    return !t_.alternating || (p + from.recorded + j + from.source) % 2 == 0;
  }

  // Drops the matches of recorded edges from .. to - 1, and goes back to the source edge
  // after the last match before them.
  void undo(std::vector<int64_t>& match, size_t from, size_t to, size_t a) {
    for (size_t q = from; q < to; ++q)
      match[q] = kNoEdge;
    size_t q = from;
    while (q > a && match[q - 1] == kNoEdge)
      --q;
    next_ = size_t(match[q - 1]) + 1;  // the start's match is never undone
  }

  // The source edge recorded edge j stands for: the last one not yet matched that came no
  // later than it (an edge is never seen before it comes, only late), of its level. After
  // a silence any level will do.
  std::optional<size_t> candidate(size_t j) const {
    double t = t_.recorded[j] + offset_ + kMatchUnits;
    const std::vector<double>& s = t_.source;
    if (next_ >= s.size() || s[next_] > t) return std::nullopt;
    size_t p = size_t(std::upper_bound(s.begin() + ptrdiff_t(next_), s.end(), t) - s.begin()) - 1;
    if (t_.after_long[j] || same_level(p, j, level_from_)) return p;
    if (p > next_) return p - 1;
    return std::nullopt;
  }

  // An edge seen very late (by nearly a pulse) comes close to the source edge after the one
  // it stands for; when the next recorded edge of the same level comes on that source edge
  // closer still, that one takes it, and the late one is the source edge of its level before.
  std::optional<size_t> unless_the_next_is_in_time(size_t j, size_t p) const {
    const size_t step = t_.alternating ? 2 : 1;
    const std::vector<double>& s = t_.source;
    if (p < next_ + step || j + step >= t_.recorded.size()) return p;
    double mine = std::abs(t_.recorded[j] + offset_ - s[p]);
    double next = std::abs(t_.recorded[j + step] + offset_ - s[p]);
    return next <= kMatchUnits && next <= mine ? p - step : p;
  }

  // How many of the recorded edges from `from` on land on a source edge of their level,
  // with `from` on source edge `p`.
  size_t score(size_t from, size_t p) const {
    size_t hits = 0;
    const std::vector<double>& s = t_.source;
    const double offset = s[p] - t_.recorded[from];
    const Level level{from, p};
    for (size_t q = from; q < std::min(from + kResyncProbe, t_.recorded.size()); ++q) {
      double t = t_.recorded[q] + offset;
      auto it = std::lower_bound(s.begin(), s.end(), t - kMatchUnits);
      for (; it != s.end() && *it <= t + kMatchUnits; ++it)
        if (same_level(size_t(it - s.begin()), q, level)) {
          ++hits;
          break;
        }
    }
    return hits;
  }

  // The footing that puts recorded edge `from` on a source edge of its level near where it
  // is expected and the most edges after it on source edges too (of equals, the nearest);
  // true when that is clearly better than the footing in use.
  bool find_footing(size_t from) {
    const std::vector<double>& s = t_.source;
    double expected = t_.recorded[from] + offset_;
    size_t centre = size_t(std::lower_bound(s.begin(), s.end(), expected) - s.begin());
    size_t lo = std::max(next_, centre > kResyncWindowEdges ? centre - kResyncWindowEdges : 0);
    size_t hi = std::min(s.size(), centre + kResyncWindowEdges);
    size_t best = 0, best_p = 0, best_distance = SIZE_MAX;
    for (size_t p = lo; p < hi; ++p) {
      if (!same_level(p, from, level_from_)) continue;
      size_t hits = score(from, p);
      size_t distance = p > centre ? p - centre : centre - p;
      if (hits > best || (hits == best && distance < best_distance))
        best = hits, best_p = p, best_distance = distance;
    }
    // Seven in eight of the edges probed must fit, and more than where the footing is now.
    size_t probed = std::min(kResyncProbe, t_.recorded.size() - from);
    std::optional<size_t> now = candidate(from);
    size_t current = now ? score(from, *now) : 0;
    if (probed < kResyncFewest || 8 * best < 7 * probed || best <= current) return false;
    offset_ = s[best_p] - t_.recorded[from];
    return true;
  }

  const Timelines& t_;
  bool resync_;
  double offset_ = 0;  // source time - recorded time
  size_t next_ = 0;    // the first source edge not yet matched or passed over
  Level level_from_{0, 0};
  size_t in_time_ = 0;
  size_t resyncs_ = 0;
};

}  // namespace

Alignment align_in_time(const std::vector<double>& source_pieces,
                        const std::vector<double>& recorded, bool starts_on_edge,
                        bool alternating) {
  Alignment out;
  out.source_edge_of_boundary.assign(recorded.size() + 1, kNoEdge);
  Timelines t = timelines(source_pieces, recorded, starts_on_edge, alternating);
  if (t.source.empty() || t.recorded.empty()) return out;

  // The start: which recorded edge is which source edge. Each guess is played through to
  // the end, since within a pilot tone every guess one pulse off fits as well as the
  // right one, until the pilot ends. A first recorded edge seen late (the capture slept or
  // was stopped as the first waves came) would set the offset off by as much: each guess is
  // also tried from each of the next three edges on.
  size_t best = 0, best_a = 0, best_k = 0;
  for (int64_t d = 0; d <= 2 * kStartSearchEdges; ++d) {
    int64_t shift = d % 2 ? (d + 1) / 2 : -d / 2;  // 0, 1, -1, 2, -2, ...: near ones first
    for (size_t later : {0, 1, 2, 3}) {
      size_t a = (shift < 0 ? size_t(-shift) : 0) + later;
      size_t k = (shift > 0 ? size_t(shift) : 0) + later;
      if (a >= t.recorded.size() || k >= t.source.size()) continue;
      Tracker probe(t, false);
      probe.run(a, k);
      if (probe.in_time() > best) best = probe.in_time(), best_a = a, best_k = k;
    }
  }
  if (best < 2) return out;  // no start is borne out by a second edge: nothing lines up
  size_t a = best_a, k = best_k;
  Tracker tracker(t, true);
  std::vector<int64_t> match = tracker.run(a, k);
  for (size_t e = 0; e < match.size(); ++e)
    out.source_edge_of_boundary[t.boundary_of[e]] = match[e];
  out.resyncs = tracker.resyncs();
  return out;
}

}  // namespace dubrec::realtime
