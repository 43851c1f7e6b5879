// A badly set head, as the simulated datasette plays it: every pulse of the tape comes out
// a little longer or shorter than it was written, at random. On a real datasette a head
// turned off the angle the tape was written at blurs each edge; what the recorder sees of
// it is just this spread of the lengths.
#pragma once

#include <cstdint>

#include "sim/tape_signal.h"

namespace dubrec {

// Adds to each pulse of `tape` a normal draw with a standard deviation of `units` TAP units
// (8 cycles), rounded to whole cycles; no pulse becomes shorter than one unit (nor than it
// was, where it was shorter). The same seed gives the same draws. 0 leaves the tape as it is.
void add_head_jitter(TapeSignal& tape, double units, uint64_t seed);

}  // namespace dubrec
