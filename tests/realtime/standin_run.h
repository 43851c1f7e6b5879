// The real dubrec as a process with the stand-in preloaded, for the real-time tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/tape_signal.h"
#include "support/process.h"

namespace dubrec::realtime {

// The environment of a process with the stand-in and these settings: no display (the
// program runs headless) and, in a sanitizer build, no complaint that the preloaded library
// comes before the sanitizer's runtime.
test::ProcessOptions with_standin(const test::TempDir& dir, std::vector<std::string> settings);

// The key=value lines of a report or of tap-compare's output.
std::map<std::string, std::string> key_values(const std::string& text);

// The real dubrec with `args`, recording `tape` through the stand-in's XE1541 wiring
// (written into `dir` as short.tap, the report as report.txt): a quick user, and a lead-in
// that gives the program a second after its 500 ms wait, since on a loaded machine it may see
// PLAY a few hundred milliseconds late. `settings` adds to the stand-in's, and may override.
test::ProcessResult record_short_tape(const test::TempDir& dir, const TapeSignal& tape,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::string>& settings);

// tap-compare of the recording rec.TAP in `dir` against the tape short.tap, with its list
// marks.txt: unmarked_errors counts the pulses off by more than a unit that it does not name.
test::ProcessResult compare_with_list(const test::TempDir& dir);

}  // namespace dubrec::realtime
