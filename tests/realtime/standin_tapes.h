// The tapes of the real-time runs, made in code from the ROM format's rules, so that no
// large binary sits in the repository: a short one for CI and a long one for the bench
// (the 20-second one is the built-in demo tape).
#pragma once

#include <string>

#include "sim/tape_signal.h"

namespace dubrec::realtime {

// A short pilot and one block of 96 bytes with its repeat: about 3 s of C64 PAL signal.
TapeSignal short_rom_tape();

// The same with a block of 256 bytes: about 6 s, long enough to watch what the program shows
// while it records.
TapeSignal medium_rom_tape();

// Two files, each a header and a data block (2048 and 4096 bytes of fixed pseudo-random
// data) with their full pilots: about two and a half minutes.
TapeSignal long_rom_tape();

// `tape` (full waves in cycles of the C64 PAL clock) as a TAP version 1 file; an error
// text when it cannot be written.
std::string write_tap_v1(const std::string& path, const TapeSignal& tape);

}  // namespace dubrec::realtime
