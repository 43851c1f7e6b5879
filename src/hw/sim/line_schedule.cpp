/*
 * Feeds line changes from a source through a fixed-size buffer and applies them as virtual time
 * passes. fetch() fills and checks the buffer and sets the time of the next change; advance()
 * consumes it and fetches again when it runs out. A fetch that brings nothing sets that time to
 * kSimNever, so the levels stay until a refill or a new source.
 */
#include "hw/sim/line_schedule.h"

#include <algorithm>
#include <cinttypes>

#include "hw/sim/sim_fault.h"

namespace dubrec {

size_t ScriptedLines::fill(LineChange* out, size_t max) {
  size_t n = std::min(max, changes_.size() - next_);
  std::copy_n(changes_.begin() + ptrdiff_t(next_), n, out);
  next_ += n;
  return n;
}

bool LineSchedule::advance(SimTime now) {
  // Only the levels before and after count: a pulse that begins and ends by `now` returns false.
  LineLevels before = levels_;
  while (next_at_ <= now) {
    const LineChange& c = buffer_[pos_];
    levels_ = {c.read, c.sense};
    if (++pos_ == end_)
      fetch();
    else
      next_at_ = buffer_[pos_].at;
  }
  return !(levels_ == before);
}

void LineSchedule::fetch() {
  pos_ = 0;
  end_ = source_ ? source_->fill(buffer_.data(), buffer_.size()) : 0;
  for (size_t i = 0; i < end_; ++i) {
    const LineChange& c = buffer_[i];
    if (c.at < last_at_)
      sim_fault("line changes out of order: %" PRIu64 " after %" PRIu64 " units", c.at, last_at_);
    if (c.read > 1 || c.sense > 1)
      sim_fault("line change at %" PRIu64 " units has levels %u/%u; levels are 0 or 1", c.at,
                c.read, c.sense);
    last_at_ = c.at;
  }
  next_at_ = end_ ? buffer_[0].at : kSimNever;
}

void LineSchedule::set_levels(LineLevels levels) {
  levels_ = levels;
  set_source(nullptr);
}

void LineSchedule::set_source(LineSource* source) {
  if (source != owned_script_.get()) owned_script_.reset();
  source_ = source;
  last_at_ = 0;
  fetch();
}

void LineSchedule::script(std::vector<LineChange> changes) {
  auto script = std::make_unique<ScriptedLines>(std::move(changes));
  LineSource* raw = script.get();
  // Ownership moves before set_source(), which frees the owned script when it is given any other
  // pointer.
  owned_script_ = std::move(script);
  set_source(raw);
}

void LineSchedule::refill() {
  // Restarts the order check, so the new changes may begin earlier than the dropped ones.
  last_at_ = 0;
  fetch();
}

}  // namespace dubrec
