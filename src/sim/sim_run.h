// dubrec-sim: the options pass of the simulator, the simulated PC and world, then the
// very same program flow as dubrec.
#pragma once

#include <vector>
#include "sim/sim_options.h"

#include "sim/tape_signal.h"

namespace dubrec {

// The tapes the options choose, one for each pass: the TAP files, or the demo tape. A file
// that cannot be read ends dubrec-sim (ExitError with kSimExitNoTape or kSimExitBadTape)
// before anything is created.
std::vector<TapeSignal> load_tapes(const SimOptions& options);

// The whole of dubrec-sim; returns its exit code.
int dubrec_sim_main(int argc, const char* const* argv);

}  // namespace dubrec
