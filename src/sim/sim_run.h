// dubrec-sim: the options pass of the simulator, the simulated PC and world, then the
// very same program flow as dubrec.
#pragma once

#include "sim/sim_options.h"
#include "sim/tape_signal.h"

namespace dubrec {

// The tape the options choose: the TAP file, or the demo tape. A file that cannot be
// read ends dubrec-sim (ExitError with kSimExitNoTape or kSimExitBadTape) before anything
// is created.
TapeSignal load_tape(const SimOptions& options);

// The whole of dubrec-sim; returns its exit code.
int dubrec_sim_main(int argc, const char* const* argv);

}  // namespace dubrec
