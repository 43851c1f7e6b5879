// A request to end the capture early, as though the tape had stopped (Ctrl-C).
#pragma once

#include <csignal>

namespace dubrec {

// From the opening of the timing window until the recording is written, the first SIGINT
// or SIGTERM asks the capture to stop; a second one ends the program at once. Before the
// window both keep their usual effect.
void arm_stop_signals();

// Puts the usual effect of the signals back. A signal that came after the capture had
// ended (while the file was being written) takes its usual effect now, once the file is
// complete.
void disarm_stop_signals();

namespace stop_detail {
// Set by the signal handler; the capture reads it on every pass.
extern volatile sig_atomic_t flag;
}  // namespace stop_detail

// Read by the capture loops once per pass: a plain load of a flag, inlined.
inline bool stop_requested() {
  return stop_detail::flag != 0;
}
// Asks for the stop as the first signal would (tests use it).
void request_stop();
// The capture has taken note of a request: later signals are new ones.
void clear_stop_request();

// Keeps the signals armed for the scope and disarms them at its end, on every way out.
class StopSignalScope {
 public:
  StopSignalScope() = default;
  ~StopSignalScope() { disarm_stop_signals(); }
  StopSignalScope(const StopSignalScope&) = delete;
  StopSignalScope& operator=(const StopSignalScope&) = delete;
};

}  // namespace dubrec
