// How a machine notes the blind spots of a capture. It is told of every read of the
// register that carries the datasette's lines and of every timer latch, each with the
// machine's own clock, and it keeps nothing but a few times: a latch is a blind spot when
// the read before the previous latch (the last look that can still have shown a line at its
// old level) lies more than one TAP unit before it.
//
// Why that read: a pass of every capture loop reads the port and then latches the timer;
// an edge stored at latch j happened after the read of pass j - 1, which is the last read
// before latch j - 1 (a read after an edge store, for the sense line, does not compare the
// read line). With no latch before, the read before the last one stands in.
#pragma once

#include <cstdint>

#include "base/blind_spot.h"

namespace dubrec {

class BlindSpotWatch {
 public:
  // Watches from `now` on, spots into `log` (its threshold and time units already set).
  void arm(BlindSpotLog& log, uint64_t now) {
    log_ = &log;
    last_read_ = previous_read_ = read_before_latch_ = now;
    last_latch_ = entry_time_ = now;
    seen_end_ = write_position_ ? *write_position_ : nullptr;
    have_latch_ = false;
    pending_ = nullptr;
  }
  // Stops watching; the last spot learns what was stored after it.
  void disarm() {
    if (pending_) resolve();
    log_ = nullptr;
  }
  bool armed() const { return log_ != nullptr; }

  // The capture's buffer and its write position, for the entry numbers of the spots;
  // nullptr: not tracked (entry numbers 0).
  void track(const uint8_t* buffer, uint8_t* const* write_position) {
    buffer_ = buffer;
    write_position_ = write_position;
  }

  // Call with the time taken before the register is read: the pins are sampled after it.
  void line_read(uint64_t now) {
    previous_read_ = last_read_;
    last_read_ = now;
  }

  // Call with the time of the latch and the count it latched.
  void latch(uint64_t now, uint16_t count) {
    uint64_t anchor = have_latch_ ? read_before_latch_ : previous_read_;
    read_before_latch_ = last_read_;
    have_latch_ = true;
    // An entry stored since the last latch was stored by it: the time of that latch is the
    // time of the entry. One load and compare of a line the capture has just written.
    const uint8_t* stored_end = write_position_ ? *write_position_ : nullptr;
    if (stored_end != seen_end_) [[unlikely]] {
      seen_end_ = stored_end;
      entry_time_ = last_latch_;
    }
    last_latch_ = now;
    if (pending_) resolve();
    uint64_t window = now > anchor ? now - anchor : 0;
    log_->note_window(window);
    if (window <= log_->threshold) [[likely]]
      return;
    BlindSpot* spot = log_->add();
    if (!spot) return;
    spot->entry = entries_stored();
    spot->count = count;
    spot->window = window;
    spot->since_entry = now - entry_time_;
    pending_ = spot;
  }

 private:
  uint32_t entries_stored() const {
    return write_position_ ? uint32_t((*write_position_ - buffer_) / 2) : 0;
  }
  // Most spots are short and come in passes that saw no change: those cannot have spoiled a
  // pulse, and keeping them would fill the room on a busy PC. Without a capture to follow
  // (a dry run) every spot is kept.
  void resolve() {
    uint32_t after = entries_stored() - pending_->entry;
    pending_->stored_after = uint8_t(after > 255 ? 255 : after);
    if (write_position_ && after == 0 && pending_->window < log_->quiet_floor) log_->drop_last();
    pending_ = nullptr;
    log_->settle();
  }

  BlindSpotLog* log_ = nullptr;
  const uint8_t* buffer_ = nullptr;
  uint8_t* const* write_position_ = nullptr;
  uint64_t last_read_ = 0;
  uint64_t previous_read_ = 0;
  uint64_t read_before_latch_ = 0;
  uint64_t last_latch_ = 0;
  uint64_t entry_time_ = 0;  // of the latch that stored the last entry
  const uint8_t* seen_end_ = nullptr;
  bool have_latch_ = false;
  BlindSpot* pending_ = nullptr;
};

}  // namespace dubrec
