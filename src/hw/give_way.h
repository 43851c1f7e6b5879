// How a capture at real-time priority gives its CPU away, so that a CPU it shares with
// other work keeps serving that work and no kernel stops the capture for it.
//
// After an edge the next one cannot come sooner than the shortest pulse the tape plays: the
// capture sleeps for a safe part of that gap and polls the rest. In silences and long pulses
// an edge can come at any moment; there it sleeps briefly at set intervals, short enough that
// a sleep in which nothing came cannot have hidden a half wave.
//
// Where no other task wants the CPU, a sleep gains nothing and costs a wake-up, which an
// idle CPU (a virtual one above all) can make late. So a capture may start without
// sleeping, at an ordinary priority, and give way only from the moment another task is seen
// to want the CPU: the scheduler then hands it slices, and the capture sees them as holes
// between its looks that nothing else makes.
//
// The machine asks before each look at the lines, with the times of its own clock, and does
// the sleeping; the blind-spot watch (blind_spot_watch.h) is told of every sleep. Nothing
// here allocates or makes a system call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hw/blind_spot_watch.h"

namespace dubrec {

// A hole between two looks this long is a slice the scheduler gave another task: an
// interrupt, or a virtual CPU's host, takes a few hundred microseconds at most.
inline constexpr uint64_t kHoleOfAnotherTaskUs = 1000;

struct GiveWaySetup {
  uint64_t units_per_second = 1000000000;
  // A view back longer than this in which nothing was stored is kept as a blind spot
  // (BlindSpotLog::quiet_floor): the sleeps in silences stay below it.
  uint64_t quiet_floor = 0;
  // The least share of the CPU that the capture leaves to others, over any stretch of some
  // hundred microseconds (share_to_give in window_plan.h).
  double share = 0.1;
  // Start without sleeping, and give way only once another task wants the CPU (others_came).
  // The idle time below is in the machine's units too.
  bool on_demand = false;
  // Stop giving way again where the CPU's idle time shows that no other task took the sleeps
  // (alone_again): the machine can read it (cpu_idle).
  bool may_stop = false;
};

// What one capture did, for the report and the tests.
struct GiveWayFigures {
  uint64_t sleeps_after_edges = 0;
  uint64_t sleeps_in_pauses = 0;
  uint64_t slept = 0;              // in the machine's units, wake-up lateness included
  uint64_t latest_wake = 0;        // the largest lateness of a wake-up
  bool on_demand = false;          // armed to give way only once another task wanted the CPU
  bool others_came = false;        // and one did: the capture gave way from then on
  uint64_t others_came_after = 0;  // in the machine's units from the arming
  unsigned alone_again = 0;        // times it stopped giving way, the others gone
};

class GiveWay {
 public:
  void arm(const GiveWaySetup& setup, uint64_t now);
  void disarm() { armed_ = false; }
  bool armed() const { return armed_; }
  // Armed on demand: whether it sleeps yet, and whether the looks showed another task on the
  // CPU since. The machine then raises the capture's priority and calls start_giving.
  bool giving() const { return giving_; }
  bool others_came() const { return others_came_; }
  void start_giving(uint64_t now);
  // While it gives way where it may stop: whether the machine should read the CPU's idle
  // time now, and that reading (nothing: it cannot be read). Where the sleeps of two seconds
  // in a row went mostly by idle, alone_again says so; the machine then lowers the priority
  // and calls stop_giving. It stops once at most: where another task comes again after
  // that, it keeps giving way.
  bool idle_check_due(uint64_t now) const {
    return giving_ && may_stop_ && (!have_idle_ || now - last_idle_check_ >= idle_check_interval_);
  }
  void cpu_idle(uint64_t now, std::optional<uint64_t> idle);
  bool alone_again() const { return alone_again_; }
  void stop_giving(uint64_t now);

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
  void watch_for_others(uint64_t now, BlindSpotWatch& watch);
  uint64_t shortest_recent() const;
  uint64_t us(uint64_t microseconds) const { return microseconds * units_per_second_ / 1000000; }
  void set_pause_rhythm();
  uint64_t polling_allowed_after(uint64_t slept) const;

  bool armed_ = false;
  bool giving_ = false;
  bool others_came_ = false;
  bool may_stop_ = false;
  bool alone_again_ = false;
  uint64_t idle_check_interval_ = 0;
  uint64_t last_idle_check_ = 0;
  bool have_idle_ = false;  // a reading to compare with
  uint64_t idle_at_check_ = 0;
  uint64_t slept_at_check_ = 0;
  unsigned quiet_checks_ = 0;  // checks in a row whose sleeps went mostly by idle
  uint64_t armed_at_ = 0;
  uint64_t last_look_ = 0;
  // Shorter holes of another task: the start of the stretch they are counted over, and how
  // many came in it.
  uint64_t short_holes_from_ = 0;
  unsigned short_holes_ = 0;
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
