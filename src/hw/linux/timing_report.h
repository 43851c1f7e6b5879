// What the user learns after a capture about the set-up of its timing window, and can do
// for better timing.
#pragma once

#include <string>

#include "hw/give_way.h"
#include "hw/linux/timing_window.h"
#include "hw/linux/window_plan.h"

namespace dubrec {

// What the process held when the window opened: it tells which hint can help.
struct WindowRights {
  bool root = false;
  bool sys_nice = false;
  bool ipc_lock = false;
  std::string grant_command;  // the setcap command for the program file
};

struct TimingSummary {
  WindowPlan plan;
  WindowOutcome outcome;
  bool buffer_locked = false;
  WindowRights rights;
  GiveWayFigures give_way;
};

// "Timing set-up: ..." with what was in force, then what the user can do for better timing,
// or that nothing more can be set from here. Whole lines.
std::string timing_setup_lines(const TimingSummary& summary);

}  // namespace dubrec
