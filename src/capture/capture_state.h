// What one capture keeps while it fills the buffer, and the stores it makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/entry_layout.h"
#include "capture/live_capture.h"
#include "display/alignment.h"
#include "hw/machine.h"
#include "hw/stop_request.h"

namespace dubrec {

// Room that must be left before any store: one C64S edge store can write two entries.
inline constexpr size_t kStoreReserve = 4;

struct CaptureState {
  // The machine follows the write position, so that it can number the entries at which it
  // could not look (blind spots).
  CaptureState(uint8_t* buffer, size_t size)
      : write_position(buffer),
        store_limit(buffer + (size >= kStoreReserve ? size - kStoreReserve : 0)) {
    machine().track_capture(buffer, &write_position);
    live_capture::publish(buffer);
  }
  ~CaptureState() {
    machine().track_capture(nullptr, nullptr);
    live_capture::publish(nullptr);
  }
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;

  uint8_t* write_position;
  // Past this point a store might not fit: the capture ends as though the tape stopped.
  uint8_t* store_limit;
  uint8_t last_high = 0;
  bool wrap_flag = false;
  PlotState plot;
};

// True when the capture has to end now: the buffer is full or the user asked to stop.
// Asked on every pass, so it stays inline.
inline bool capture_must_end(const CaptureState& s) {
  return s.write_position > s.store_limit || stop_requested();
}

// Stores one timestamp entry (low byte, then high byte), shows it to a watching thread
// (live_capture.h) and draws it.
void store_entry(CaptureState& s, uint8_t low, uint8_t high);

// A pass without a change: stores a wrap marker when the counter is back in the band of
// the last entry after having left it, so that no full turn goes unrecorded.
void check_wrap(CaptureState& s);

// Edge store of the C64S loop: a wrap marker that is due goes first, and the edge is then
// stored with low byte 0xFE so that it lies exactly one tick after that marker.
void store_edge_checked(CaptureState& s);

// Edge store of the X1541 and XE1541 loops, as read.
void store_edge_plain(CaptureState& s);

// Records what the running capture stores, for last_capture_edges (recorders.h).
void note_capture_edges(const EntryLayout& edges);

// True when the capture ended because the buffer was full.
bool capture_filled_buffer(const uint8_t* buffer, const uint8_t* end, size_t size);

}  // namespace dubrec
