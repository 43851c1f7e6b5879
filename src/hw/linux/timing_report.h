// The lines shown after a capture about how well its timing held.
#pragma once

#include <string>

#include "hw/linux/emulated_timer.h"
#include "hw/linux/timing_window.h"
#include "hw/linux/window_plan.h"

namespace dubrec {

struct TimingSummary {
  StallCount stalls;
  WindowPlan plan;
  WindowOutcome outcome;
  bool buffer_locked = false;
};

// One line without stalls; with stalls, a warning that the recording may hold timing
// faults, the set-up that was in force and what the user can do for better timing.
std::string timing_report(const TimingSummary& summary);

}  // namespace dubrec
