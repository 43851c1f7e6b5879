// How a capture at real-time priority gives its CPU away, so that a CPU it shares with
// other work keeps serving that work and no kernel stops the capture for it.
//
// After an edge the next one cannot come sooner than the shortest pulse the tape plays: the
// capture sleeps for a safe part of that gap and polls the rest. In silences and long pulses
// an edge can come at any moment; there it sleeps briefly at set intervals, short enough that
// a sleep in which nothing came cannot have hidden a half wave.
//
// The machine asks before each look at the lines, with the times of its own clock, and does
// the sleeping; the blind-spot watch (blind_spot_watch.h) is told of every sleep. Nothing
// here allocates or makes a system call.
#pragma once

#include <array>
#include <cstdint>

#include "hw/blind_spot_watch.h"

namespace dubrec {

struct GiveWaySetup {
  uint64_t units_per_second = 1000000000;
  // A view back longer than this in which nothing was stored is kept as a blind spot
  // (BlindSpotLog::quiet_floor): the sleeps in silences stay below it.
  uint64_t quiet_floor = 0;
  // The least share of the CPU that the capture leaves to others, over any stretch of some
  // hundred microseconds (share_to_give in window_plan.h).
  double share = 0.1;
};

// What one capture did, for the report and the tests.
struct GiveWayFigures {
  uint64_t sleeps_after_edges = 0;
  uint64_t sleeps_in_pauses = 0;
  uint64_t slept = 0;        // in the machine's units, wake-up lateness included
  uint64_t latest_wake = 0;  // the largest lateness of a wake-up
};

class GiveWay {
 public:
  void arm(const GiveWaySetup& setup, uint64_t now);
  void disarm() { armed_ = false; }
  bool armed() const { return armed_; }

  // Before a look at the lines at `now`: how long to sleep from now on (0: not now). A sleep
  // is announced to `watch` before it is returned.
  uint64_t sleep_before_look(uint64_t now, BlindSpotWatch& watch);
  // After that sleep: it was asked at `from` for `asked`, and the capture ran again at `woke`.
  void woke(uint64_t from, uint64_t asked, uint64_t woke);

  const GiveWayFigures& figures() const { return figures_; }
  // The lateness of a wake-up that the sleeps after edges leave room for, as measured.
  uint64_t lateness_allowed() const { return lateness_ + reserve_; }
  // The sleep in pauses, and how long the capture may poll now from its last sleep on before
  // it sleeps again (half of it, where an edge gives the chance).
  uint64_t pause_sleep() const { return pause_sleep_; }
  uint64_t polling_allowed() const { return polling_allowed_; }

 private:
  void note_store(BlindSpotWatch& watch);
  uint64_t shortest_recent() const;
  uint64_t us(uint64_t microseconds) const { return microseconds * units_per_second_ / 1000000; }
  void set_pause_rhythm();
  uint64_t polling_allowed_after(uint64_t slept) const;

  bool armed_ = false;
  uint64_t units_per_second_ = 1000000000;
  uint64_t quiet_floor_ = 0;
  double share_ = 0.1;

  uint32_t stored_ = 0;  // entries stored at the last look
  bool have_store_ = false;
  uint64_t last_store_latch_ = 0;  // latch of the last store
  // No edge from gap_start_ (the last edge's earliest time) to gap_end_, by the recent
  // pulses; gap_end_ 0: not known.
  uint64_t gap_start_ = 0;
  uint64_t gap_end_ = 0;
  // The recent pulses, each as its shortest possible length; the ring holds the last few
  // that followed a pulse of a tape's data (after a silence or a wrap marker, the first
  // interval is no pulse of the tape).
  static constexpr size_t kRecent = 16;
  std::array<uint64_t, kRecent> recent_{};
  size_t recent_count_ = 0;
  size_t recent_next_ = 0;
  bool after_long_ = true;

  uint64_t lateness_ = 0;  // how late the wake-ups were lately
  uint64_t reserve_ = 0;
  uint64_t pause_sleep_ = 0;
  uint64_t polling_allowed_ = 0;
  uint64_t last_yield_ = 0;  // end of the last sleep
  GiveWayFigures figures_;
};

}  // namespace dubrec
