// Blind spots of a capture: moments when the capture loop could not look at the port for
// longer than one TAP unit, as the machine noted them. Plain data, shared by the machine
// that notes them and the conversion that turns them into uncertain pulses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dubrec {

// One timer reading whose view back is too long: the line was last seen with its old level
// `window` before the reading, so an edge timed by it may be late by up to that much, and
// where the window is longer than a half wave, whole waves may have passed unseen.
struct BlindSpot {
  uint32_t entry = 0;        // entries stored before the reading
  uint16_t count = 0;        // the count it latched
  uint8_t stored_after = 0;  // entries stored right after it (0: a pass without a change)
  uint64_t window = 0;       // in the machine's time units (BlindSpotLog::units_per_second)
  // From the timer reading that stored the last entry before it, in the same units: where
  // the PC looked away for longer than a turn of the timer, this tells how many turns the
  // 16-bit entries lost.
  uint64_t since_entry = 0;
};

// A count that one thread raises while another reads it; copied as the value it holds.
class PublishedCount {
 public:
  PublishedCount() = default;
  PublishedCount(const PublishedCount& other) : value_(other.get()) {}
  PublishedCount& operator=(const PublishedCount& other) {
    set(other.get());
    return *this;
  }
  // Whatever was written before a set() is seen by the thread that get()s its value.
  void set(size_t value) { value_.store(value, std::memory_order_release); }
  size_t get() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<size_t> value_{0};
};

// Room for the blind spots of one capture, taken before the timing window opens: inside it
// nothing may be allocated, so spots beyond the room are only counted.
//
// While the capture runs another thread may read the spots that are settled: the first
// settled() of them are written in full, will not be taken back, and (the room being taken
// beforehand) stay where they are. Only the spot noted last can still change.
class BlindSpotLog {
 public:
  BlindSpotLog() = default;
  explicit BlindSpotLog(size_t room) { spots_.reserve(room); }

  // For the machine, inside the window: never allocates.
  BlindSpot* add() {
    if (spots_.size() == spots_.capacity()) {
      ++lost_;
      return nullptr;
    }
    return &spots_.emplace_back();
  }
  // Takes back the last spot added (it turned out not to matter).
  void drop_last() { spots_.pop_back(); }
  void clear() {
    spots_.clear();
    settled_.set(0);
    lost_ = 0;
    longest_ = 0;
  }
  // For the machine: every spot noted so far is final.
  void settle() { settled_.set(spots_.size()); }
  void note_window(uint64_t window) {
    if (window > longest_) longest_ = window;
  }

  const std::vector<BlindSpot>& spots() const { return spots_; }
  // After the capture, for mending its entries: the spots, to be renumbered.
  std::vector<BlindSpot>& spots_to_renumber() { return spots_; }
  // For a reader on another thread while the capture runs: the first settled() spots from
  // first_spot() on.
  size_t settled() const { return settled_.get(); }
  const BlindSpot* first_spot() const { return spots_.data(); }
  // Spots that found no room.
  uint64_t lost() const { return lost_; }
  // The longest view back of any reading, spot or not.
  uint64_t longest() const { return longest_; }

  uint64_t units_per_second = 1000000000;  // nanoseconds unless the machine says otherwise
  uint64_t threshold = 0;                  // a window longer than this is a spot
  // A spot at which nothing was stored, and shorter than this, is not kept: it could only
  // have hidden a half wave shorter than any that a tape format of the datasette has.
  uint64_t quiet_floor = 0;

 private:
  std::vector<BlindSpot> spots_;
  PublishedCount settled_;
  uint64_t lost_ = 0;
  uint64_t longest_ = 0;
};

// Room for the spots of a capture into a buffer of `buffer_bytes`: one per 32 entries, 3/8
// of the buffer's size, at most 2^20 (24 MB). A PC that looks away a hundred times a
// second still fits: the tape gives an entry every few hundred microseconds.
constexpr size_t blind_spot_room(size_t buffer_bytes) {
  size_t room = buffer_bytes / 64;
  return room > (size_t(1) << 20) ? size_t(1) << 20 : room;
}

}  // namespace dubrec
