// One capture of the tape, as every recording makes it, a single one or each pass of many.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/blind_spot.h"
#include "flow/head_watch.h"

namespace dubrec {

// Runs the capture loop of the `cable` setting into `buffer` (of `size` bytes) and returns
// its end pointer: the machine notes the blind spots in `spots`, and `head` shows the head
// figures meanwhile. Where the PC looked away for longer than a turn of the timer, the
// entries get back the wrap markers the capture could not store then.
uint8_t* capture_tape(uint16_t port, uint8_t* buffer, size_t size, BlindSpotLog& spots,
                      HeadWatch& head);

}  // namespace dubrec
