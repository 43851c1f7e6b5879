// Several passes of one tape merged into one pulse list: each pulse is taken from a pass in
// which it is certain. The first pass is the frame: the merged list covers what it covers,
// and where it is certain it stands as recorded. A stretch of it that a blind spot spoiled
// is taken from a pass that lines up with it there and is certain throughout; where every
// pass is uncertain, from the pass with the smallest uncertainty.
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
};

struct MergedPasses {
  PassPulses pulses;
  size_t uncertain = 0;  // of `pulses`: uncertain in every pass that covers them
  std::vector<PassMergeInfo> passes;
};

// `passes` holds at least one pass; the first is the frame.
MergedPasses merge_passes(const std::vector<PassPulses>& passes);

}  // namespace dubrec
