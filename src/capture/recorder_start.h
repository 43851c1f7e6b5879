// The part every capture loop shares before timing starts.
#pragma once

#include <cstdint>

#include "capture/cables.h"

namespace dubrec {

// First line and cable set-up, then STOP and PLAY on the datasette, then the recording
// screen and the 500 ms for the tape motor to reach speed. Interrupts stay enabled.
// False when the user asked to stop while it waited: that can only happen between two passes
// of a recording, once the stop signals are armed; the capture then stores nothing.
bool prepare_recording(uint16_t port, const CableLines& cable);

// While on, a key press during the wait for STOP and PLAY ends the wait as a request to stop
// does: between the passes of a recording, the user's way to say that there are enough.
void let_key_end_wait(bool on);
// Whether the last wait ended so.
bool wait_ended_by_key();

}  // namespace dubrec
