// The tape check after a recording: what the ROM loader would find in the file just
// written, on the console and in one line on the screen.
#pragma once

namespace dubrec {

// Reads the closed file at `path` again and reports on it, and says how dubrec-check draws
// it (with the list of uncertain pulses `uncertain_list`, if one was written). It never ends
// the run: a file that cannot be read again (or does not fit into memory) gets a line
// saying so.
void report_recorded_tape(const char* path, const char* uncertain_list = nullptr);

}  // namespace dubrec
