// Several passes of one tape merged into one pulse list. The first pass is the frame: the
// merged list covers what it covers, and where it is certain it stands as recorded. A
// stretch of it that a blind spot spoiled is merged edge by edge from every pass that lines
// up with it there: each edge from a pass that timed it well, or where all were late at it,
// from the intersection of what they saw (merge/edge_merge.h). Where no pass can settle how
// many waves the stretch holds, it is taken piece by piece from the pass with the smallest
// uncertainty.
#pragma once

#include <cstddef>
#include <vector>

#include "merge/pass_alignment.h"
#include "merge/pass_pulses.h"

namespace dubrec {

struct PassMergeInfo {
  size_t pulses = 0;
  size_t uncertain = 0;     // pulses that may be off by more than one TAP unit
  bool aligned = false;     // always true for the first pass
  double speed = 1;         // its lengths times this are the first pass's
  size_t pulses_given = 0;  // pulses of the merged list taken from it
  // The first and the last boundary of the first pass that the line-up ties to this pass:
  // what it played of the tape, on the first pass's pulses (where `tied`).
  bool tied = false;
  size_t first_tied = 0, last_tied = 0;
};

struct MergedPasses {
  PassPulses pulses;
  size_t uncertain = 0;  // of `pulses`: what every pass that covers them left uncertain
  // Edges at which the passes' windows did not meet: their pulses stay uncertain by the
  // spread of all the passes' readings.
  size_t contradictions = 0;
  std::vector<PassMergeInfo> passes;
};

// `passes` holds at least one pass; the first is the frame.
MergedPasses merge_passes(const std::vector<PassPulses>& passes);

}  // namespace dubrec
