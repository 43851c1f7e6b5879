// The X1541, XE1541 and XA1541 loops: every change of the read line or the sense line
// is stored, in both directions and in every TAP version.
#include "base/settings.h"
#include "capture/cables.h"
#include "capture/capture_state.h"
#include "capture/recorder_start.h"
#include "capture/recorders.h"
#include "capture/timer.h"
#include "hw/machine.h"

namespace dubrec {
namespace {

// The expected state holds the sense bit of a running tape rather than the bit as read.
// Read as is, a tape stopped again during the 500 ms wait would leave the sense bit out
// of step for good: every pass would count as a change once it runs again. This way a
// stopped tape is one change, stored once, and the fresh sense read then ends the capture.
uint8_t initial_expected_state(const CableLines& cable, uint8_t value) {
  return uint8_t((value & cable.read_mask) | cable.sense_running);
}

uint8_t* record_changes(uint16_t port, uint8_t* buffer, const CableLines& cable) {
  const uint16_t lines = uint16_t(port + cable.register_offset);
  const uint8_t watched = uint8_t(cable.read_mask | cable.sense_mask);
  if (!prepare_recording(port, cable)) return buffer;

  TimingWindowGuard window;
  start_timer();
  disable();
  CaptureState s(buffer, buffersize);
  uint8_t first = inp(lines);
  uint8_t expected = initial_expected_state(cable, first);
  // Each stored change toggles the level from here; the conversion joins the halves, or
  // puts a low half first.
  note_capture_edges({true, read_line_high(cable, first), true});

  for (;;) {
    if (capture_must_end(s)) break;
    if ((inp(lines) & watched) == expected) {
      check_wrap(s);
      continue;
    }
    store_edge_plain(s);
    expected ^= cable.read_mask;
    if (!tape_running(cable, inp(lines))) break;
  }
  enable();
  return s.write_position;
}

}  // namespace

uint8_t* record_x1541(uint16_t port, uint8_t* buffer) {
  return record_changes(port, buffer, cable_lines(1));
}

uint8_t* record_xe1541(uint16_t port, uint8_t* buffer) {
  // Only 2 is the XE1541; the XA1541 takes every other value that reaches this loop.
  return record_changes(port, buffer, cable_lines(cable == 2 ? 2 : 3));
}

Recorder recorder_for_cable(int32_t c) {
  if (c == 0) return record_adapter;
  if (c == 1) return record_x1541;
  return record_xe1541;
}

}  // namespace dubrec
