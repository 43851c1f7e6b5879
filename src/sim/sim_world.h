// The world outside the simulated PC: a datasette with a tape in it and a user at its
// keys, who does what the program asks.
//
// The story of a run:
// - At the start the tape is stopped, or running (Scenario::running_at_start); the read
//   line is high.
// - "Please <STOP> the tape." on the console: the user presses STOP `reaction` later.
// - "Press <PLAY> on tape!": the user presses PLAY `reaction` later (the sense line shows
//   the tape running). After `lead_in` of silence the tape's signal begins; the lead-in
//   must outlast the program's 500 ms wait so that no pulse is lost before the timing
//   starts.
// - After the last pulse and `tail` of silence the tape stops at its end (the sense line
//   shows stopped), which ends the capture.
//
// Tests can add sense changes relative to the PLAY press (a stop during the program's
// wait, a glitch): they override the sense line from their time on and do not move the
// tape. A tape with no pulses gives silence. For changes at fixed times use
// SimPc::script_lines instead.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "hw/sim/line_schedule.h"
#include "hw/sim/sim_pc.h"
#include "sim/tape_player.h"
#include "sim/tape_signal.h"

namespace dubrec {

inline constexpr const char kStopPrompt[] = "Please <STOP> the tape.";
inline constexpr const char kPlayPrompt[] = "Press <PLAY> on tape!";
// Before each pass after the first: "Rewind the tape and press <PLAY> for pass 2 of 3!".
inline constexpr const char kRewindPrompt[] = "Rewind the tape and press <PLAY> for pass ";

struct SenseChange {
  SimTime after_play;  // from the moment PLAY is pressed
  uint8_t sense;       // kSenseRunning or kSenseStopped
};

struct Scenario {
  bool running_at_start = false;
  SimTime reaction = sim_ms(300);
  SimTime lead_in = sim_ms(1500);
  SimTime tail = sim_ms(500);
  bool stop_at_end = true;                    // false: the tape runs on for ever after its end
  std::vector<SenseChange> sense_after_play;  // ascending
  // How each pass plays (where it starts, how fast the motor runs), the first pass first;
  // a pass beyond the list plays as the last one given, none given: from the start at the
  // nominal speed.
  std::vector<TapeMotion> passes;
  // Asked for this pass (from 1), the user presses a key instead of PLAY; 0: never.
  size_t key_at_pass = 0;
};

class SimWorld : public LineSource {
 public:
  SimWorld(TapeSignal tape, Scenario scenario);
  // A tape for each pass, the first pass first; a pass beyond the list plays the last one
  // (a user who put in another tape for pass 2, say).
  SimWorld(std::vector<TapeSignal> tapes, Scenario scenario);

  // Sets the lines of the start, drives them from now on and listens to the console.
  void attach(SimPc& pc);

  // What the user heard and did, for tests.
  std::optional<SimTime> stop_pressed() const { return stop_pressed_; }
  std::optional<SimTime> play_pressed() const { return play_pressed_; }
  // When the signal begins and when the last pulse is over; set once PLAY is planned.
  std::optional<SimTime> signal_start() const;
  std::optional<SimTime> signal_end() const;
  // When the tape stops at its end; set once PLAY is planned (and stop_at_end).
  std::optional<SimTime> end_stop() const;

  // The user's reaction to a console line written at pc.now().
  void on_console(SimPc& pc, std::string_view text);
  // The pass the next PLAY starts, from 0.
  size_t pass() const { return pass_; }
  // A key the user pressed (Scenario::key_at_pass) by `now`, not yet read; take_key reads it.
  bool key_waiting(SimTime now) const { return key_at_ && now >= *key_at_; }
  void take_key() { key_at_.reset(); }

  size_t fill(LineChange* out, size_t max) override;

 private:
  void plan_stop(SimPc& pc);
  void plan_play(SimPc& pc);
  bool next_change(LineChange& change);

  std::vector<TapeSignal> tapes_;
  Scenario scenario_;
  size_t pass_ = 0;
  uint8_t read_ = kLineHigh;  // levels after the last change handed out
  uint8_t sense_ = kSenseStopped;

  std::optional<SimTime> stop_pressed_, play_pressed_;
  bool key_instead_of_play_ = false;
  std::optional<SimTime> key_at_;
  std::optional<LineChange> pending_key_;  // a key press not yet handed out
  // After PLAY: the tape, the extra sense changes, the stop at the end.
  std::optional<TapePlayer> player_;
  bool edge_ready_ = false;
  SimTime edge_at_ = 0;
  uint8_t edge_level_ = kLineHigh;
  size_t sense_index_ = 0;
  bool end_stop_given_ = false;
};

}  // namespace dubrec
