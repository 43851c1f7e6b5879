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
//
// A capture that gives its CPU away sleeps on purpose now and then (give_way.h). Such a
// sleep comes with the time before which no edge can come; the watch then looks back only
// to that time, unless an edge was stored right after the sleep: then it came while the
// capture slept, and the whole view back counts.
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
    after_sleep_ = false;
    last_anchor_ = now;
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

  // Call before a planned sleep: from `safe_from` to `safe_until` no edge can come (or none
  // that a capture would miss), so that the next latch need not look back over that time.
  void planned_sleep(uint64_t safe_from, uint64_t safe_until) {
    after_sleep_ = true;
    safe_from_ = safe_from;
    safe_until_ = safe_until;
  }

  // Call with the time of the latch and the count it latched.
  void latch(uint64_t now, uint16_t count) {
    uint64_t anchor = have_latch_ ? read_before_latch_ : previous_read_;
    last_anchor_ = anchor;
    // The part of the view back in which an edge could have come: after a planned sleep,
    // all of it but the safe time.
    uint64_t safe = 0;
    if (after_sleep_) [[unlikely]] {
      uint64_t from = safe_from_ > anchor ? safe_from_ : anchor;
      uint64_t until = safe_until_ < now ? safe_until_ : now;
      safe = until > from ? until - from : 0;
      after_sleep_ = false;
    }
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
    uint64_t open = window - safe;
    log_->note_window(open);
    // Without a capture to follow nothing is ever stored: only the open part can count.
    if (!write_position_) window = open;
    if (window <= log_->threshold) [[likely]]
      return;
    BlindSpot* spot = log_->add();
    if (!spot) return;
    spot->entry = entries_stored();
    spot->count = count;
    spot->window = window;
    spot->since_entry = now - entry_time_;
    pending_ = spot;
    pending_open_ = open;
  }

  // For the capture's way of giving its CPU away (give_way.h): what was stored and when.
  bool tracking() const { return write_position_ != nullptr; }
  uint32_t stored() const { return entries_stored(); }
  // The last latch, and the last read before it that can still have shown the old level: an
  // entry stored at that latch was an edge that came between the two.
  uint64_t last_latch() const { return last_latch_; }
  uint64_t last_anchor() const { return last_anchor_; }

 private:
  uint32_t entries_stored() const {
    return write_position_ ? uint32_t((*write_position_ - buffer_) / 2) : 0;
  }
  // Most spots are short and come in passes that saw no change: those cannot have spoiled a
  // pulse, and keeping them would fill the room on a busy PC. Without a capture to follow
  // (a dry run) every spot is kept.
  // A planned sleep after which nothing was stored counts only with its open part; one after
  // which an edge was stored, with all of it.
  void resolve() {
    uint32_t after = entries_stored() - pending_->entry;
    pending_->stored_after = uint8_t(after > 255 ? 255 : after);
    if (write_position_ && after == 0 && pending_open_ < log_->quiet_floor)
      log_->drop_last();
    else
      log_->note_window(pending_->window);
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
  uint64_t pending_open_ = 0;
  uint64_t last_anchor_ = 0;
  bool after_sleep_ = false;
  uint64_t safe_from_ = 0;
  uint64_t safe_until_ = 0;
};

}  // namespace dubrec
