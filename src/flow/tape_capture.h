// One capture of the tape, as every recording makes it, a single one or each pass of many.
#pragma once

#include <cstdint>

#include "base/blind_spot.h"
#include "flow/head_watch.h"

namespace dubrec {

// Runs the capture loop of the `cable` setting into `buffer` and returns its end pointer:
// the machine notes the blind spots in `spots`, and `head` shows the head figures meanwhile.
uint8_t* capture_tape(uint16_t port, uint8_t* buffer, BlindSpotLog& spots, HeadWatch& head);

}  // namespace dubrec
