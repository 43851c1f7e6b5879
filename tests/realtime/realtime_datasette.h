// The datasette and its user behind the stand-in port, on a real clock. The tape is the
// simulator's own TapePlayer; only the clock differs: nanoseconds of CLOCK_MONOTONIC_RAW in
// place of virtual time, passed in by whoever reads the port.
//
// The user cannot read the program's console, so they watch what it does at the port:
// - At the start the tape is stopped, or running (running_at_start): then the user presses
//   STOP `reaction` after the program's first read.
// - Once the program has read the stopped tape without a pause for `reaction`, the user
//   presses PLAY; after `lead_in` of silence the signal plays, and `tail` after its last
//   pulse the tape stops at its end.
// - While passes are left, the same again: the program reads the stopped tape for
//   `reaction`, the user rewinds and presses PLAY. Each pass plays by its own TapeMotion.
//
// Reads come from one thread at a time, in rising time. The read path takes no lock and
// allocates nothing: the records of all passes are reserved at the start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hw/sim/line_schedule.h"
#include "realtime/read_gaps.h"
#include "realtime/reader_sleeps.h"
#include "sim/tape_player.h"
#include "sim/tape_signal.h"

namespace dubrec::realtime {

inline constexpr uint64_t kNsPerMs = 1000000;

struct UserTiming {
  bool running_at_start = false;
  uint64_t reaction_ns = 300 * kNsPerMs;
  uint64_t lead_in_ns = 1500 * kNsPerMs;
  uint64_t tail_ns = 500 * kNsPerMs;
};

// A pause between two reads longer than this means the program went away from the port:
// the user's watch of a stopped tape starts over when it comes back.
inline constexpr uint64_t kReadPauseNs = 100 * kNsPerMs;

// One play of the tape, as far as it has got. Times in ns of the reads' clock.
struct PassRecord {
  TapeMotion motion;
  uint64_t play_ns = 0;  // PLAY pressed
  uint64_t signal_start_ns = 0;
  uint64_t signal_end_ns = 0;  // the last pulse is over
  uint64_t stop_ns = 0;        // the tape stops at its end
  bool stopped = false;        // a read has seen that stop
  uint64_t edges_on_tape = 0;  // what the pass plays in all
  uint64_t edges_played = 0;   // edges that were due by the time of a read
  uint64_t reads_in_signal = 0;
  ReadGaps gaps;   // between consecutive reads around which the signal played
  GapSplit split;  // the same gaps with the reader's sleeps taken out
};

class RealtimeDatasette {
 public:
  // `tape` must outlive the datasette; one motion per pass the user will play.
  RealtimeDatasette(const TapeSignal& tape, const UserTiming& timing,
                    std::vector<TapeMotion> passes);

  // A read of the lines at `now_ns`, never earlier than the read before: the levels after
  // everything the user and the tape did up to then.
  LineLevels read_at(uint64_t now_ns);

  // The passes begun so far.
  const std::vector<PassRecord>& passes() const { return records_; }
  size_t passes_planned() const { return motions_.size(); }
  uint64_t reads() const { return reads_; }
  std::optional<uint64_t> first_read_ns() const { return first_read_; }
  // When the user pressed STOP on the tape that ran at the start.
  std::optional<uint64_t> stop_pressed_ns() const { return stop_pressed_; }
  // The reading thread's sleeps since its last read: noted by whoever serves the sleeps,
  // taken into the gap by the next read.
  ReaderSleeps& sleeps() { return sleeps_; }

 private:
  enum class Phase { before_first_read, stopping, stopped, playing };

  void start(uint64_t now);
  void press_play(uint64_t at);
  void play_until(uint64_t now);
  void fetch_edge();
  void note_read(uint64_t now);

  const TapeSignal* tape_;
  UserTiming timing_;
  std::vector<TapeMotion> motions_;
  std::vector<PassRecord> records_;

  Phase phase_ = Phase::before_first_read;
  LineLevels levels_;
  uint64_t reads_ = 0;
  std::optional<uint64_t> first_read_;
  uint64_t last_read_ = 0;
  std::optional<uint64_t> stop_pressed_;
  ReaderSleeps sleeps_;
  uint64_t stop_at_ = 0;     // stopping: the STOP press; playing: the stop at the end
  uint64_t watch_from_ = 0;  // stopped: the program has read the stopped tape since then

  std::optional<TapePlayer> player_;
  bool edge_ready_ = false;
  uint64_t edge_ns_ = 0;
  uint8_t edge_level_ = kLineHigh;
};

}  // namespace dubrec::realtime
