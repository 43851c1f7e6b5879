// The C64S interface loop: full waves from fall to fall; in half-wave mode every change.
#include "base/settings.h"
#include "capture/cables.h"
#include "capture/capture_state.h"
#include "capture/recorder_start.h"
#include "capture/recorders.h"
#include "capture/timer.h"
#include "hw/machine.h"
#include "hw/stop_request.h"

namespace dubrec {
namespace {

// Status value AND 0x60: read line and sense line together.
constexpr uint8_t kLineMask = 0x60;
constexpr uint8_t kLowRunning = 0x00;
constexpr uint8_t kHighRunning = 0x40;
constexpr uint8_t kSenseStopped = 0x20;

// Polls through one phase of the read line; false when the capture has to end.
bool wait_out_phase(CaptureState& s, uint16_t status, uint8_t phase) {
  while ((inp(status) & kLineMask) == phase) {
    if (capture_must_end(s)) return false;
    check_wrap(s);
  }
  return !capture_must_end(s);
}

}  // namespace

uint8_t* record_adapter(uint16_t port, uint8_t* buffer) {
  const CableLines& cable = cable_lines(0);
  const uint16_t status = uint16_t(port + kStatusOffset);
  if (!prepare_recording(port, cable)) return buffer;

  // Entries at the falls; in half-wave mode at the rises too. The start reference is a fall.
  note_capture_edges({tapvers == 2, true});

  TimingWindowGuard window;
  disable();
  CaptureState s(buffer, buffersize);
  start_timer();

  // The start reference is taken on the first fall, so that the first interval is a
  // whole wave; the counter is not polled while waiting for it.
  while ((inp(status) & kLineMask) == kHighRunning && !stop_requested()) {
  }
  TimerReading start = read_timer();
  store_entry(s, start.low, start.high);
  s.last_high = start.high;

  for (;;) {
    if (!wait_out_phase(s, status, kLowRunning)) break;
    if (tapvers == 2) store_edge_checked(s);  // the rise, or the stop
    if (!wait_out_phase(s, status, kHighRunning)) break;
    store_edge_checked(s);  // the fall, or the stop
    if ((inp(status) & kSenseStopped) != 0 || capture_must_end(s)) break;
  }
  enable();
  return s.write_position;
}

}  // namespace dubrec
