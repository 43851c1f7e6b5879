/*
 * Turns the first SIGINT or SIGTERM into a polled flag; disarming restores the saved actions and
 * raises again a signal whose flag was not cleared.
 */
#include "hw/stop_request.h"

#include <signal.h>
#include <unistd.h>

namespace dubrec {

namespace stop_detail {
volatile sig_atomic_t flag = 0;
}  // namespace stop_detail

namespace {

volatile sig_atomic_t& stop_flag = stop_detail::flag;
volatile sig_atomic_t last_signal = 0;
struct sigaction previous_int, previous_term;
bool armed = false;

void on_stop_signal(int signo) {
  if (stop_flag) {
    // The second signal: the user insists, end now with the shell's code for the signal.
    _exit(128 + signo);
  }
  // Stored before the flag, so a set flag never comes with an older signal's number.
  last_signal = signo;
  stop_flag = 1;
}

}  // namespace

void arm_stop_signals() {
  // Arming twice would save on_stop_signal itself as the previous action.
  if (armed) return;
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &previous_int);
  sigaction(SIGTERM, &sa, &previous_term);
  armed = true;
}

void disarm_stop_signals() {
  if (!armed) return;
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  armed = false;
  // Runs after the restore, so the raise meets the previous action, not on_stop_signal.
  if (stop_flag) {
    stop_flag = 0;
    raise(last_signal);
  }
}

void request_stop() {
  stop_flag = 1;
}
void clear_stop_request() {
  stop_flag = 0;
}

}  // namespace dubrec
