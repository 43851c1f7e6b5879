// Lines up a pass of a tape with the first pass: the two start at different points of the
// tape, their motors run at speeds a few percent apart, and a blind spot may have merged two
// pulses into one or moved an edge in either of them.
//
// The result is a map of boundaries: boundary j of the first pass (the start of its pulse j)
// is boundary sync[j] of the other pass, where the two are known to be the same moment of
// the tape, or -1. Boundaries are known where the certain pulses of both agree one to one,
// and at both ends of every stretch where they do not (a lost edge, a late one) but the
// time between agrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "merge/pass_pulses.h"

namespace dubrec {

struct PassAlignment {
  bool aligned = false;
  // The other pass's lengths times this are the first pass's: above 1 the other pass ran
  // faster.
  double speed = 1;
  std::vector<int32_t> sync;  // first.size() + 1 entries
  size_t synced = 0;          // boundaries with a known counterpart
};

PassAlignment align_passes(const PassPulses& first, const PassPulses& other);

}  // namespace dubrec
