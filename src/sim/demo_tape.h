// The built-in demo tape: a small BASIC program of our own, saved in the standard ROM
// format, so that dubrec-sim has something to record without a file.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/tape_signal.h"

namespace dubrec {

inline constexpr const char kDemoName[] = "DUBREC DEMO";

// 10 PRINT "HELLO FROM DUBREC"
// 20 GOTO 10
// tokenised as the C64 stores it from $0801, with the final zero link.
std::vector<uint8_t> demo_program();

// The program as a C64 PAL tape: header block and data block, each with its repeat.
TapeSignal demo_tape();

}  // namespace dubrec
