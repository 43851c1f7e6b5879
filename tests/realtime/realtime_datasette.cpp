#include "realtime/realtime_datasette.h"

#include <algorithm>

namespace dubrec::realtime {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000;

// Nanoseconds from the player's start to `t`, rounded down.
uint64_t ns_of(SimTime t) {
  // The product needs 128 bits: it outgrows 64 once t passes about 18 billion units.
  return uint64_t((unsigned __int128)t * kNsPerSecond / kSimUnitsPerSecond);
}

}  // namespace

RealtimeDatasette::RealtimeDatasette(const TapeSignal& tape, const UserTiming& timing,
                                     std::vector<TapeMotion> passes)
    : tape_(&tape), timing_(timing), motions_(std::move(passes)) {
  // `passes` has been moved from by now, so the count comes from motions_.
  records_.reserve(motions_.size());
  levels_.sense = timing_.running_at_start ? kSenseRunning : kSenseStopped;
}

LineLevels RealtimeDatasette::read_at(uint64_t now) {
  if (phase_ == Phase::before_first_read) start(now);
  if (phase_ == Phase::stopping && now >= stop_at_) {
    levels_.sense = kSenseStopped;
    stop_pressed_ = stop_at_;
    phase_ = Phase::stopped;
    // The watch starts at this read, not at stop_at_, because only now does the program see the
    // stopped tape.
    watch_from_ = now;
  }
  if (phase_ == Phase::stopped) {
    // last_read_ still holds the previous read here, since note_read runs last. A pause of exactly
    // kReadPauseNs does not restart the watch.
    if (now - last_read_ > kReadPauseNs) watch_from_ = now;
    uint64_t press_at = watch_from_ + timing_.reaction_ns;
    // PLAY is dated to when it was due: with a 300 ms reaction and reads at 270 and 360 ms, it is
    // pressed at 300. The playing step below then catches up within the same read.
    if (records_.size() < motions_.size() && now >= press_at) press_play(press_at);
  }
  if (phase_ == Phase::playing) play_until(now);
  note_read(now);
  return levels_;
}

void RealtimeDatasette::start(uint64_t now) {
  first_read_ = now;
  last_read_ = now;
  if (timing_.running_at_start) {
    phase_ = Phase::stopping;
    stop_at_ = now + timing_.reaction_ns;
  } else {
    phase_ = Phase::stopped;
    watch_from_ = now;
  }
}

void RealtimeDatasette::press_play(uint64_t at) {
  PassRecord& r = records_.emplace_back();
  r.motion = motions_[records_.size() - 1];
  r.play_ns = at;
  r.signal_start_ns = at + timing_.lead_in_ns;
  player_.emplace(*tape_, 0, r.motion);
  r.edges_on_tape = player_->edge_count();
  r.signal_end_ns = r.signal_start_ns + ns_of(player_->end());
  // Nobody presses STOP in the instant they press PLAY: a tape never seen running would
  // leave the program waiting for PLAY for ever.
  stop_at_ = std::max(r.signal_end_ns + timing_.tail_ns,
                      at + std::max(timing_.reaction_ns, uint64_t(kNsPerMs)));
  levels_.sense = kSenseRunning;
  phase_ = Phase::playing;
  // Comes last because it needs the new player and this record's signal start.
  fetch_edge();
}

void RealtimeDatasette::fetch_edge() {
  SimTime at = 0;
  edge_ready_ = player_->next(at, edge_level_);
  if (edge_ready_) edge_ns_ = records_.back().signal_start_ns + ns_of(at);
}

void RealtimeDatasette::play_until(uint64_t now) {
  PassRecord& r = records_.back();
  while (edge_ready_ && edge_ns_ <= now) {
    levels_.read = edge_level_;
    ++r.edges_played;
    // Every edge due by now came after the last read, so in this gap and its sleeps.
    if (sleeps_.count() != 0 && sleeps_.asleep_at(edge_ns_)) ++r.split.edges_during_sleeps;
    fetch_edge();
  }
  if (!edge_ready_ && now >= stop_at_) {
    levels_.sense = kSenseStopped;
    levels_.read = kLineHigh;
    r.stop_ns = stop_at_;
    r.stopped = true;
    phase_ = Phase::stopped;
    watch_from_ = now;
  }
}

void RealtimeDatasette::note_read(uint64_t now) {
  if (!records_.empty()) {
    PassRecord& r = records_.back();
    if (now >= r.signal_start_ns && now <= r.signal_end_ns) ++r.reads_in_signal;
    // Every gap that reaches into the signal counts: an edge in it went unseen for as long.
    if (reads_ > 0 && last_read_ < r.signal_end_ns && now > r.signal_start_ns) {
      r.gaps.note(now - last_read_);
      r.split.note(now - last_read_, sleeps_);
    }
  }
  if (sleeps_.count() != 0) sleeps_.clear();
  ++reads_;
  last_read_ = now;
}

}  // namespace dubrec::realtime
