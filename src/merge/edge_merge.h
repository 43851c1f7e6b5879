// One stretch of a tape merged edge by edge from the passes that cover it, between two
// moments that every one of them timed well.
//
// A blind spot can only make an edge late: the edge came at most its window before the
// reading that saw it. So each pass gives an interval for each edge, and the truth lies in
// every one of them. Where one pass timed an edge well, that is the edge; where every pass
// was late at it, the merge takes the intersection of their intervals and puts the edge in
// its middle, and what is left of the uncertainty is the width of what remains.
//
// A pass whose blind spots may have hidden waves in the stretch cannot say how many edges it
// holds; a pass that saw the whole stretch without such a spot can, and its count settles
// it. A pass that holds fewer edges lost some: its edges away from the spots that hid them
// still take part, each matched by time to the one edge of the counting pass it can be.
// Readings that fit no such place leave the stretch uncertain by the misfit: nothing says
// which pass is wrong.
#pragma once

#include <cstddef>
#include <vector>

#include "merge/pass_pulses.h"

namespace dubrec {

// Pulses [from, to) of one pass; both ends are edges it timed well, the same moments of the
// tape in every pass of the stretch.
struct EdgeTrack {
  const PassPulses* pulses = nullptr;
  size_t from = 0, to = 0;
};

struct MergedStretch {
  bool settled = false;  // false: no pass without hidden waves to count the edges
  PassPulses pulses;     // the stretch, on the time line of the first track
  // For each track, how many of the merged pulses have an edge it gave.
  std::vector<size_t> given;
  // Edges where the passes' readings do not fit one another (windows that do not meet, a
  // pass that has an edge where the counting pass has none): they stay uncertain.
  size_t contradictions = 0;
};

// Tracks[0] is the frame: the stretch's time comes from it. It takes part like any other.
MergedStretch merge_edges(const std::vector<EdgeTrack>& tracks);

}  // namespace dubrec
