/*
 * Turns timer readings into two-byte entries at the write position. Between edges, check_wrap
 * compares the counter's high byte with that of the last edge, so that a full turn leaves a
 * marker.
 */
#include "capture/capture_state.h"

#include "base/units.h"
#include "capture/recorders.h"
#include "capture/timer.h"

namespace dubrec {

void store_entry(CaptureState& s, uint8_t low, uint8_t high) {
  s.write_position[0] = low;
  s.write_position[1] = high;
  // Moves on only after both bytes are in place, since publish lets another thread read up to
  // here.
  s.write_position += 2;
  live_capture::publish(s.write_position);
  plot_step(s.plot, s.write_position);
}

void check_wrap(CaptureState& s) {
  uint8_t high = read_timer().high;
  if (high != s.last_high) {
    s.wrap_flag = true;
  } else if (s.wrap_flag) {
    s.wrap_flag = false;
    store_entry(s, kMarkerLow, s.last_high);
  }
}

void store_edge_checked(CaptureState& s) {
  TimerReading r = read_timer();
  // The counter can be back in the band before check_wrap has looked again; the marker is then
  // still owed.
  if (r.high == s.last_high && s.wrap_flag) {
    store_entry(s, kMarkerLow, s.last_high);
    r.low = kAfterMarkerLow;
  }
  s.last_high = r.high;
  s.wrap_flag = false;
  store_entry(s, r.low, r.high);
}

void store_edge_plain(CaptureState& s) {
  TimerReading r = read_timer();
  s.last_high = r.high;
  s.wrap_flag = false;
  store_entry(s, r.low, r.high);
}

namespace {
CaptureEdges captured_edges;
}  // namespace

void note_capture_edges(const EntryLayout& edges) {
  captured_edges = edges;
}

const CaptureEdges& last_capture_edges() {
  return captured_edges;
}

bool capture_filled_buffer(const uint8_t* buffer, const uint8_t* end, size_t size) {
  // Mirrors store_limit: with size 100, an end at offset 98 gives 102 > 100, so full.
  return size_t(end - buffer) + kStoreReserve > size;
}

}  // namespace dubrec
