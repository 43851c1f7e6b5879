// The capture loops, one per kind of tape interface. Each prompts on the console, waits
// for the tape to be stopped and started, opens the recording screen and then, inside
// the timing window, fills `buffer` with timestamp entries until the tape stops. Each
// returns the end pointer: just past the last stored entry.
#pragma once

#include <cstdint>

#include "base/entry_layout.h"

namespace dubrec {

// C64S interface: read and sense line on the status register (cable 0).
uint8_t* record_adapter(uint16_t port, uint8_t* buffer);
// X1541 cable: read and sense line on the control register (cable 1).
uint8_t* record_x1541(uint16_t port, uint8_t* buffer);
// XE1541 (cable 2) and XA1541 (cable 3): status register, told apart by `cable`.
uint8_t* record_xe1541(uint16_t port, uint8_t* buffer);

// What the last capture stored besides its entries; each loop sets it before it returns.
using CaptureEdges = EntryLayout;
const CaptureEdges& last_capture_edges();

// The loop that `cable` selects: 0 record_adapter, 1 record_x1541, else record_xe1541.
using Recorder = uint8_t* (*)(uint16_t port, uint8_t* buffer);
Recorder recorder_for_cable(int32_t cable);

}  // namespace dubrec
