// The running capture as another thread may watch it: how far the entries are stored.
//
// The capture loop moves the end on after each entry, with a release store (a plain move
// on x86: no fence, no lock, no system call), so a reader that loads it sees every entry
// before it in full. Entries are only ever added behind it, so what a reader has seen stays
// as it was until the next capture starts from the buffer's first byte again. The layout
// of the entries (last_capture_edges) is set before the first entry is stored.
#pragma once

#include <atomic>
#include <cstdint>

namespace dubrec::live_capture {

namespace detail {
// A cache line of its own: a reader's loads then touch nothing else the capture writes.
struct alignas(64) StoredEnd {
  std::atomic<const uint8_t*> end{nullptr};
};
inline StoredEnd stored;
}  // namespace detail

// The capture's thread: `buffer` when it starts, after each entry the end of the entries
// written, and nullptr when it is over.
inline void publish(const uint8_t* end) {
  detail::stored.end.store(end, std::memory_order_release);
}

// Any thread: the entries before the returned end are written; nullptr while no capture
// runs.
inline const uint8_t* stored_end() {
  return detail::stored.end.load(std::memory_order_acquire);
}

}  // namespace dubrec::live_capture
