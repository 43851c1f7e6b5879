#include "flow/tape_capture.h"

#include "base/settings.h"
#include "capture/recorders.h"
#include "hw/machine.h"

namespace dubrec {

uint8_t* capture_tape(uint16_t port, uint8_t* buffer, BlindSpotLog& spots, HeadWatch& head) {
  BlindSpotNotesScope notes(spots);
  head.capture_begins(buffer, spots);
  uint8_t* end = recorder_for_cable(cable)(port, buffer);
  head.capture_ended(end);
  return end;
}

}  // namespace dubrec
