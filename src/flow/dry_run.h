// A dry run of the timing: the capture's passes over the port and the timer for a while,
// with no tape, to see how often and how long this PC looks away from the port, and what a
// recording would get from that.
#pragma once

#include "flow/options.h"

namespace dubrec {

// Runs the passes for `options.dry_run_seconds` (Ctrl-C ends them early) and reports.
// Returns the exit code.
int dry_run(const RunOptions& options);

}  // namespace dubrec
