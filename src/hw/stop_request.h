// A request to end the capture early, as though the tape had stopped (Ctrl-C).
#pragma once

namespace dubrec {

// While the timing window is open, the first SIGINT or SIGTERM asks the capture to stop;
// a second one ends the program at once. Outside the window both keep their usual effect.
void arm_stop_signals();
void disarm_stop_signals();

// Read by the capture loops once per pass: a plain load of a flag.
bool stop_requested();
// Asks for the stop as the first signal would (tests and the simulated user use it).
void request_stop();
void clear_stop_request();

}  // namespace dubrec
