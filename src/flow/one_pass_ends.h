// The ends of a merge of passes that only the first pass played: a later pass that started
// further into the tape (or stopped sooner) leaves the tape's start (or end) to the first
// pass alone, and no other pass can mend or confirm what it got there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/pass_merge.h"
#include "merge/pass_pulses.h"

namespace dubrec {

// One end of the merged pulses that only the first pass played.
struct OnePassStretch {
  size_t pulses = 0;     // merged pulses in it
  size_t uncertain = 0;  // of them, still uncertain
  double seconds = 0;    // where it ends (the start) or begins (the end), on the first pass
};

struct OnePassEnds {
  OnePassStretch start, end;
};

// What none of the passes the merge lined up with the first played, at either end of the
// first pass (as the merge tied them). The first pulse (the silence before the tape, or a wave the
// capture began inside) and the last (the silence after it) are no pulses of the tape to speak of.
// Both stretches empty where no other pass lines up.
OnePassEnds one_pass_ends(const std::vector<PassPulses>& passes, const MergedPasses& merged,
                          uint32_t frequency);

// "The first 1234 pulses of the tape (up to 0:00.5) were played by pass 1 only ..."; "" where
// the other passes played the whole tape.
std::string one_pass_ends_line(const OnePassEnds& ends);

// Both in one: the line for the passes of a merge.
std::string one_pass_ends_line(const std::vector<PassPulses>& passes, const MergedPasses& merged,
                               uint32_t frequency);

}  // namespace dubrec
