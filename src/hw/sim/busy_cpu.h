// The simulated PC's one CPU shared with other work: busy processes at nice 0 that want the
// CPU all the time, as a desktop, a browser or a build would.
//
// How they get it depends on the capture's priority (its form):
//  - nice: the capture runs at nice -20 and never sleeps. The scheduler shares the CPU by
//    weight (88761 against 1024 for each busy process) in slices of 4 ms: every busy process
//    takes one slice in each stretch of 4 ms * 88761 / 1024 the capture ran.
//  - fifo: SCHED_FIFO and never sleeping. The busy processes run only when the fair server
//    steps in: it grants starved normal tasks 50 ms of each second, at the latest moment of
//    that second that still lets them have it.
//  - give_way: SCHED_FIFO, sleeping between edges (hw/give_way.h). The busy processes run
//    while the capture sleeps, and the capture wakes 10 us late; the fair server only steps in
//    where those sleeps left them less than its 50 ms.
// The model is a plan of stops of the capture, in virtual time from the opening of the timing
// window; nothing is random.
#pragma once

#include <cstdint>

#include "hw/sim/sim_time.h"

namespace dubrec {

enum class CaptureForm { nice, fifo, give_way };

class BusyCpu {
 public:
  BusyCpu(int processes, CaptureForm form) : processes_(processes), form_(form) {}

  int processes() const { return processes_; }
  CaptureForm form() const { return form_; }

  // The timing window opens at `now`.
  void open(SimTime now);
  // When the capture, running from now on, is stopped next (kSimNever: not before it sleeps).
  SimTime next_stop() const { return next_stop_; }
  // It is stopped at `now` (next_stop() came): how long, before it runs again.
  SimTime stop(SimTime now);
  // It sleeps at `now` for `asked`: when it runs again.
  SimTime sleep(SimTime now, SimTime asked);

  // What the busy processes got of the CPU inside the window, and how often the fair server
  // stopped the capture.
  SimTime others_got() const { return others_got_; }
  uint64_t fair_server_stops() const { return fair_server_stops_; }

 private:
  void plan_next_stop(SimTime now);
  SimTime period_end(SimTime now) const;

  int processes_;
  CaptureForm form_;
  SimTime window_start_ = 0;
  SimTime next_stop_ = kSimNever;
  SimTime period_ = 0;         // start of the fair server's current second
  SimTime got_in_period_ = 0;  // what the others got in it
  SimTime others_got_ = 0;
  uint64_t fair_server_stops_ = 0;
};

}  // namespace dubrec
