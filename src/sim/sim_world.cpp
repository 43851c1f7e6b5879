#include "sim/sim_world.h"

#include <algorithm>

namespace dubrec {

SimWorld::SimWorld(TapeSignal tape, Scenario scenario)
    : SimWorld(std::vector<TapeSignal>{std::move(tape)}, std::move(scenario)) {}

SimWorld::SimWorld(std::vector<TapeSignal> tapes, Scenario scenario)
    : tapes_(std::move(tapes)), scenario_(std::move(scenario)) {
  if (tapes_.empty()) tapes_.emplace_back();
  sense_ = scenario_.running_at_start ? kSenseRunning : kSenseStopped;
}

void SimWorld::attach(SimPc& pc) {
  pc.set_lines(read_, sense_);
  pc.set_line_source(this);
  pc.set_console_hook([this](SimPc& p, Channel, std::string_view text) { on_console(p, text); });
}

std::optional<SimTime> SimWorld::signal_start() const {
  return player_ ? std::optional(player_->start()) : std::nullopt;
}
std::optional<SimTime> SimWorld::signal_end() const {
  return player_ ? std::optional(player_->end()) : std::nullopt;
}
std::optional<SimTime> SimWorld::end_stop() const {
  if (!player_ || !scenario_.stop_at_end) return std::nullopt;
  // Nobody presses STOP in the instant they press PLAY: a stop at that very instant would
  // never be seen running, and the program would wait for PLAY for ever.
  SimTime earliest = *play_pressed_ + std::max(scenario_.reaction, sim_ms(1));
  return std::max(player_->end() + scenario_.tail, earliest);
}

void SimWorld::on_console(SimPc& pc, std::string_view text) {
  size_t rewind = text.find(kRewindPrompt);
  if (rewind != std::string_view::npos) {
    // The number after the prompt's words is the pass to come.
    size_t number = 0;
    for (size_t i = rewind + std::string_view(kRewindPrompt).size();
         i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      number = number * 10 + size_t(text[i] - '0');
    if (number > 0) pass_ = number - 1;
    key_instead_of_play_ = number > 0 && number == scenario_.key_at_pass;
  }
  if (text.find(kStopPrompt) != std::string_view::npos) plan_stop(pc);
  if (text.find(kPlayPrompt) != std::string_view::npos) {
    if (key_instead_of_play_)
      key_at_ = pc.now() + scenario_.reaction;
    else
      plan_play(pc);
  }
}

// A new plan replaces whatever was still to come, and starts from the levels the PC
// sees now (changes handed out but not yet due are dropped by lines_changed()).
void SimWorld::plan_stop(SimPc& pc) {
  LineLevels now = pc.lines();
  read_ = now.read;
  sense_ = now.sense;
  player_.reset();
  stop_pressed_ = pc.now() + scenario_.reaction;
  pending_key_ = LineChange{*stop_pressed_, read_, kSenseStopped};
  pc.lines_changed();
}

void SimWorld::plan_play(SimPc& pc) {
  LineLevels now = pc.lines();
  read_ = now.read;
  sense_ = now.sense;
  play_pressed_ = pc.now() + scenario_.reaction;
  pending_key_ = LineChange{*play_pressed_, read_, kSenseRunning};
  const TapeSignal& tape = tapes_[std::min(pass_, tapes_.size() - 1)];
  TapeMotion motion;
  if (!scenario_.passes.empty())
    motion = scenario_.passes[std::min(pass_, scenario_.passes.size() - 1)];
  player_.emplace(tape, *play_pressed_ + scenario_.lead_in, motion);
  edge_ready_ = player_->next(edge_at_, edge_level_);
  sense_index_ = 0;
  end_stop_given_ = false;
  pc.lines_changed();
}

bool SimWorld::next_change(LineChange& change) {
  if (pending_key_) {
    change = *pending_key_;
    pending_key_.reset();
    read_ = change.read;
    sense_ = change.sense;
    return true;
  }
  if (!player_) return false;
  // Three sorted streams after PLAY, merged by time: tape edges, extra sense changes,
  // the stop at the end. On a tie the tape edge goes first.
  SimTime sense_at = kSimNever;
  if (sense_index_ < scenario_.sense_after_play.size())
    sense_at = *play_pressed_ + scenario_.sense_after_play[sense_index_].after_play;
  SimTime stop_at = scenario_.stop_at_end && !end_stop_given_ ? *end_stop() : kSimNever;
  SimTime edge_at = edge_ready_ ? edge_at_ : kSimNever;
  SimTime first = std::min({edge_at, sense_at, stop_at});
  if (first == kSimNever) return false;
  if (first == edge_at) {
    read_ = edge_level_;
    edge_ready_ = player_->next(edge_at_, edge_level_);
  } else if (first == sense_at) {
    sense_ = scenario_.sense_after_play[sense_index_++].sense;
  } else {
    sense_ = kSenseStopped;
    end_stop_given_ = true;
  }
  change = {first, read_, sense_};
  return true;
}

size_t SimWorld::fill(LineChange* out, size_t max) {
  size_t n = 0;
  while (n < max && next_change(out[n]))
    ++n;
  return n;
}

}  // namespace dubrec
