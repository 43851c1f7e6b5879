// One recording, from the banner to the exit code.
#pragma once

#include <cstdint>

namespace dubrec {

// Runs the whole program on the installed machine and returns its exit code. Every
// early end (ExitError) is caught here: its message goes to standard error.
int dubrec_main(int argc, const char* const* argv);

// Base of LPT1..LPT4 from the BIOS table, or 0 (also for numbers outside 1..4).
uint64_t find_port(int32_t lptnum);

// Cuts `name` in place at its first '.' and appends `extension`. The caller's buffer
// must hold the cut name plus the extension.
char* set_file_extension(char* name, const char* extension);

}  // namespace dubrec
