#include "flow/tape_capture.h"

#include "base/settings.h"
#include "capture/capture_state.h"
#include "capture/recorders.h"
#include "hw/machine.h"
#include "tap/lost_turns.h"

namespace dubrec {

uint8_t* capture_tape(uint16_t port, uint8_t* buffer, size_t size, BlindSpotLog& spots,
                      HeadWatch& head) {
  uint8_t* end;
  {
    BlindSpotNotesScope notes(spots);
    head.capture_begins(buffer, spots);
    end = recorder_for_cable(cable)(port, buffer);
    head.capture_ended(end);
  }
  // Within the store limit, so that a buffer the capture did not fill is not taken for full.
  const uint8_t* limit = buffer + (size >= kStoreReserve ? size - kStoreReserve : 0);
  return restore_lost_turns(buffer, end, limit, spots).end;
}

}  // namespace dubrec
