#include "merge/edge_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace dubrec {
namespace {

// An edge that no blind spot touched may still be late by up to one TAP unit: the capture
// loop looks at the port that often at least.
constexpr double kWellTimedUnits = 1;
// The passes' time lines meet at the ends of the stretch, at edges timed well; between them
// the motor may drift a little. An edge is placed on the common time line to within this many
// TAP units, which the uncertainty left over must allow for. The ends themselves may each be
// late by up to a period of the capture loop in either pass, so this is a measured figure,
// not a bound: on a simulated PC whose loop takes most of a unit, with thousands of edges late
// in both passes, every pulse off the list is still within a unit.
constexpr double kTimeLineSlack = 0.25;
// Two passes that both timed an edge well, or one that timed it well and one whose window
// should hold it, are further apart than this only when their time lines do not fit.
constexpr double kSameEdgeUnits = 3;
// A pulse is certain when its two edges together may be off by no more than this.
constexpr double kCertainUnits = 1;

struct Edge {
  double at = 0;    // on the first track's time line, from the start of the stretch
  double late = 0;  // the edge came at most this long before `at`; 0: timed well
};

struct TrackEdges {
  std::vector<Edge> edges;  // the edges inside the stretch
  std::vector<bool> hides;  // for each pulse of the stretch: waves may hide in it
  double span = 0;          // the stretch's length on the first track's time line
  bool counts = true;       // no blind spot in it may have hidden waves
};

// A pulse made uncertain by something other than a late edge next to it is taken as one
// that may hide waves: its count cannot be trusted.
bool may_hide(const PassPulses& p, size_t i, size_t from) {
  if (p[i].may_hide) return true;
  bool late_next_to_it = p[i].end_late > 0 || (i > from && p[i - 1].end_late > 0);
  return p[i].uncertain > 0 && !late_next_to_it;
}

double span_of(const EdgeTrack& t) {
  double span = 0;
  for (size_t i = t.from; i < t.to; ++i)
    span += exact_units((*t.pulses)[i]);
  return span;
}

TrackEdges edges_of(const EdgeTrack& t, double frame_span) {
  const PassPulses& p = *t.pulses;
  TrackEdges out;
  double own = span_of(t);
  double scale = own > 0 ? frame_span / own : 1;
  out.span = frame_span;
  double at = 0;
  for (size_t i = t.from; i < t.to; ++i) {
    at += exact_units(p[i]) * scale;
    out.hides.push_back(may_hide(p, i, t.from));
    if (out.hides.back()) out.counts = false;
    if (i + 1 < t.to) out.edges.push_back({at, double(p[i].end_late) * scale});
  }
  return out;
}

// The count of edges that the passes without hidden waves agree on; -1 when there is none.
long settled_count(const std::vector<TrackEdges>& tracks) {
  long count = -1;
  for (const TrackEdges& t : tracks) {
    if (!t.counts) continue;
    long n = long(t.edges.size());
    if (count >= 0 && n != count) return -1;
    count = n;
  }
  return count;
}

// Which edge of `track` each edge of `ref` is (-1: none). A track that lost edges in the
// stretch says so only by its edges away from the pulses that may hide waves: each is matched
// by time to the one edge of `ref` whose window meets its own. An edge that meets none, or a
// track with more edges than `ref`, contradicts the count: `astray` says by how much.
struct EdgeMatch {
  std::vector<long> edge;  // empty: the track takes no part
  size_t astray_edges = 0;
  double astray = 0;  // TAP units, the worst
};

EdgeMatch matched_edges(const TrackEdges& ref, const TrackEdges& track) {
  EdgeMatch m;
  if (track.edges.size() > ref.edges.size()) {
    m.astray_edges = track.edges.size() - ref.edges.size();
    m.astray = track.span;
    return m;
  }
  m.edge.assign(ref.edges.size(), -1);
  if (track.edges.size() == ref.edges.size()) {
    for (size_t e = 0; e < m.edge.size(); ++e)
      m.edge[e] = long(e);
    return m;
  }
  auto meet = [](const Edge& a, const Edge& b) {
    double a_late = std::max(a.late, kWellTimedUnits), b_late = std::max(b.late, kWellTimedUnits);
    return a.at - a_late - kTimeLineSlack <= b.at + kTimeLineSlack &&
           b.at - b_late - kTimeLineSlack <= a.at + kTimeLineSlack;
  };
  size_t i = 0;
  for (size_t j = 0; j < track.edges.size(); ++j) {
    const Edge& edge = track.edges[j];
    if (track.hides[j] || track.hides[j + 1]) continue;
    while (i < ref.edges.size() &&
           ref.edges[i].at + kTimeLineSlack <
               edge.at - std::max(edge.late, kWellTimedUnits) - kTimeLineSlack)
      ++i;
    size_t candidates = 0, found = i;
    for (size_t k = i; k < ref.edges.size() && meet(ref.edges[k], edge); ++k)
      if (candidates++ == 0) found = k;
    if (candidates == 0) {
      // No edge of the counting pass is there: one of the two is wrong, and nothing says which.
      double nearest = INFINITY;
      for (const Edge& r : ref.edges)
        nearest = std::min(nearest, std::abs(r.at - edge.at));
      ++m.astray_edges;
      m.astray = std::max(m.astray, std::isfinite(nearest) ? nearest : track.span);
      continue;
    }
    if (candidates > 1) continue;
    m.edge[found] = long(j);
    i = found + 1;
  }
  return m;
}

struct Placed {
  double at = 0;
  double off = 0;     // how far the truth may lie from `at`, either way
  size_t source = 0;  // the track that gave it (the earliest reading, where intersected)
};

class EdgePlacer {
 public:
  // matches[k].edge[e]: the edge of track k that is edge e, or -1.
  EdgePlacer(const std::vector<TrackEdges>& tracks, const std::vector<EdgeMatch>& matches)
      : tracks_(tracks), matches_(matches) {}

  // Edge e, and whether the passes' readings of it contradict one another.
  void place(size_t e, Placed& out, bool& contradiction) {
    contradiction = false;
    members_.clear();
    for (size_t k = 0; k < tracks_.size(); ++k)
      if (!matches_[k].edge.empty() && matches_[k].edge[e] >= 0) members_.push_back(k);
    const Edge* well = nullptr;
    size_t well_track = 0;
    bool wells_agree = true;
    for (size_t k : members_) {
      const Edge& edge = edge_of(k, e);
      if (edge.late > 0) continue;
      if (well && std::abs(edge.at - well->at) > kSameEdgeUnits) wells_agree = false;
      if (!well) {
        well = &edge;
        well_track = k;
      }
    }
    double lo = -INFINITY, hi = INFINITY, hull_lo = INFINITY, hull_hi = -INFINITY;
    size_t earliest = members_.front();
    for (size_t k : members_) {
      const Edge& edge = edge_of(k, e);
      lo = std::max(lo, edge.at - edge.late);
      if (edge.at < hi) {
        hi = edge.at;
        earliest = k;
      }
      hull_lo = std::min(hull_lo, edge.at - edge.late);
      hull_hi = std::max(hull_hi, edge.at);
    }
    // Every window must hold the edge that was timed well, give or take the time lines.
    bool well_fits =
        well && wells_agree && well->at >= lo - kSameEdgeUnits && well->at <= hi + kSameEdgeUnits;
    if (well_fits) {
      out = {well->at, 0, well_track};
      return;
    }
    if (!well && hi >= lo) {
      out = {(lo + hi) / 2, (hi - lo) / 2 + kTimeLineSlack, earliest};
      return;
    }
    // The readings do not fit: one pass ran unevenly there, an edge came early, or a pass is
    // not where the others are. The truth is somewhere among them all, as far as anything can
    // be said.
    contradiction = true;
    out = {(hull_lo + hull_hi) / 2, (hull_hi - hull_lo) / 2 + kTimeLineSlack, earliest};
  }

 private:
  const Edge& edge_of(size_t k, size_t e) const {
    return tracks_[k].edges[size_t(matches_[k].edge[e])];
  }

  const std::vector<TrackEdges>& tracks_;
  const std::vector<EdgeMatch>& matches_;
  std::vector<size_t> members_;
};

// Where no pass counts the whole stretch, because each lost waves somewhere in it, the
// stretch may still part at an edge that every pass timed well, between the places where
// they lost them: each part is then counted by a pass that lost none there. The cut is the
// first such edge after which both parts have a pass without hidden waves; none: nullopt.
std::optional<std::vector<size_t>> cut_between_hidden_waves(const std::vector<EdgeTrack>& tracks,
                                                            const std::vector<TrackEdges>& edges) {
  auto hides_in = [&](size_t k, size_t from, size_t to) {
    return std::any_of(edges[k].hides.begin() + long(from), edges[k].hides.begin() + long(to),
                       [](bool h) { return h; });
  };
  // An edge that ends a pulse timed well, and no stretch that may hide waves: whatever follows
  // it belongs to the part after the cut.
  auto timed_well = [&](size_t k, size_t e) {
    return edges[k].edges[e].late == 0 && !edges[k].hides[e];
  };
  const TrackEdges& frame = edges.front();
  for (size_t e = 0; e < frame.edges.size(); ++e) {
    if (!timed_well(0, e)) continue;
    double at = frame.edges[e].at;
    std::vector<size_t> cut{e + 1};  // pulses of each track before the cut
    for (size_t k = 1; k < tracks.size() && cut.size() == k; ++k) {
      const std::vector<Edge>& theirs = edges[k].edges;
      for (size_t j = 0; j < theirs.size(); ++j) {
        if (std::abs(theirs[j].at - at) > kWellTimedUnits + 2 * kTimeLineSlack) continue;
        if (timed_well(k, j)) cut.push_back(j + 1);
        break;
      }
    }
    if (cut.size() != tracks.size()) continue;
    bool before = false, after = false;
    for (size_t k = 0; k < tracks.size(); ++k) {
      before = before || !hides_in(k, 0, cut[k]);
      after = after || !hides_in(k, cut[k], edges[k].hides.size());
    }
    if (before && after) return cut;
  }
  return std::nullopt;
}

// The two parts merged one after the other, as one stretch.
MergedStretch merge_parts(const std::vector<EdgeTrack>& tracks, const std::vector<size_t>& cut) {
  std::vector<EdgeTrack> before = tracks, after = tracks;
  for (size_t k = 0; k < tracks.size(); ++k) {
    before[k].to = after[k].from = tracks[k].from + cut[k];
  }
  MergedStretch result = merge_edges(before);
  if (!result.settled) return result;
  MergedStretch rest = merge_edges(after);
  if (!rest.settled) return rest;
  result.pulses.insert(result.pulses.end(), rest.pulses.begin(), rest.pulses.end());
  for (size_t k = 0; k < tracks.size(); ++k)
    result.given[k] += rest.given[k];
  result.contradictions += rest.contradictions;
  return result;
}

}  // namespace

MergedStretch merge_edges(const std::vector<EdgeTrack>& tracks) {
  MergedStretch result;
  result.given.assign(tracks.size(), 0);
  if (tracks.empty()) return result;
  double frame_span = span_of(tracks.front());
  std::vector<TrackEdges> edges;
  for (const EdgeTrack& t : tracks)
    edges.push_back(edges_of(t, frame_span));
  long count = settled_count(edges);
  if (count < 0) {
    std::optional<std::vector<size_t>> cut = cut_between_hidden_waves(tracks, edges);
    return cut ? merge_parts(tracks, *cut) : result;
  }
  // Each pass's edges, as edges of a pass that counts them (the first track need not be one).
  size_t ref = 0;
  while (!edges[ref].counts)
    ++ref;
  std::vector<EdgeMatch> matches;
  bool others = false;
  double astray = 0;
  for (size_t k = 0; k < edges.size(); ++k) {
    matches.push_back(matched_edges(edges[ref], edges[k]));
    const EdgeMatch& m = matches.back();
    others = others ||
             (k > 0 && std::any_of(m.edge.begin(), m.edge.end(), [](long e) { return e >= 0; }));
    result.contradictions += m.astray_edges;
    astray = std::max(astray, m.astray);
  }
  if (!others) {
    // Nobody else says anything here. A first pass that counts the stretch stands as it is (a
    // part of a stretch cut between hidden waves, say); else nothing is settled.
    if (ref != 0) return result;
    const EdgeTrack& first = tracks.front();
    result.pulses.assign(first.pulses->begin() + long(first.from),
                         first.pulses->begin() + long(first.to));
    result.given[0] = result.pulses.size();
    result.settled = true;
    return result;
  }

  std::vector<Placed> placed;
  placed.push_back({0, 0, 0});
  EdgePlacer placer(edges, matches);
  for (size_t e = 0; e < size_t(count); ++e) {
    Placed p;
    bool contradiction = false;
    placer.place(e, p, contradiction);
    result.contradictions += contradiction;
    p.at = std::max(p.at, placed.back().at);
    placed.push_back(p);
  }
  placed.push_back({frame_span, 0, 0});

  const PassPulses& first = *tracks.front().pulses;
  bool first_counts = long(edges.front().edges.size()) == count;
  for (size_t i = 0; i + 1 < placed.size(); ++i) {
    const Placed& start = placed[i];
    const Placed& end = placed[i + 1];
    size_t source = end.source != 0 ? end.source : start.source;
    ++result.given[source];
    if (first_counts && start.source == 0 && end.source == 0 && start.off == 0 && end.off == 0) {
      // Both edges as the first pass timed them: its pulse as it stands, now known to hide
      // nothing.
      PassPulse pulse = first[tracks.front().from + i];
      pulse.uncertain = 0;
      pulse.may_hide = false;
      result.pulses.push_back(pulse);
      continue;
    }
    double length = end.at - start.at;
    PassPulse pulse;
    pulse.units = std::max<int64_t>(std::llround(length), 1);
    pulse.fraction = float(std::clamp(length - double(pulse.units), -1.0, 1.0));
    double off = start.off + end.off;
    pulse.uncertain = off > kCertainUnits ? uint32_t(std::ceil(off)) : 0;
    pulse.end_late = float(2 * end.off);
    pulse.placed = end.off > 0;
    result.pulses.push_back(pulse);
  }
  // A pass whose edges do not fit the count leaves every pulse of the stretch in doubt.
  if (astray > 0)
    for (PassPulse& pulse : result.pulses)
      pulse.uncertain = std::max(pulse.uncertain, uint32_t(std::ceil(astray)) + 1);
  result.settled = true;
  return result;
}

}  // namespace dubrec
