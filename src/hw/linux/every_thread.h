// Running a step on every thread of the process. Some kernel state belongs to a thread, not
// to the process (its capability sets, for one), while a window presenter or a library may
// have started threads of its own.
#pragma once

#include <sys/types.h>

#include <vector>

namespace dubrec {

// The ids of the threads of this process, from /proc/self/task; empty when it cannot be read.
std::vector<pid_t> threads_of_this_process();

// Runs `step` on the calling thread, then on each other thread of the process from a signal
// handler, and waits (up to a second per round) until each has run it. `step` must be
// async-signal-safe and must not fail by throwing. Threads started meanwhile are taken in a
// further round. False when `step` failed anywhere or a thread did not answer in time.
bool run_on_every_thread(bool (*step)());

}  // namespace dubrec
