// The check's findings as lines of text (without line ends): the short report after a
// recording, the full report of dubrec-check, and the one summary line for the screen.
#pragma once

#include <string>
#include <vector>

#include "check/tape_check.h"

namespace dubrec {

// At most this many characters: the screen's text column holds no more.
inline constexpr size_t kSummaryWidth = 39;

// "ROM loader: 2 files, all good", "ROM loader: 1 of 2 files bad", ...
std::string summary_line(const TapeReport& r);

// One line per file, then the class figures (or one line saying no block was found, with
// them), then the notes on the tape as a whole: the machine whose rules read it where the
// header names another, a warning where the pulses are half waves in a full-wave file.
std::vector<std::string> short_report(const TapeReport& r);

// Everything: classes, each block and copy, unknown stretches, files, the summary.
std::vector<std::string> full_report(const TapeReport& r);

// m:ss.s of tape time.
std::string tape_time(uint64_t cycles, uint32_t clock_hz);
// The file name as shown: the PETSCII bytes that mean in the machine's default character
// set what they mean in ASCII (space, digits, the capital letters, the signs $20-$5B and $5D)
// as that, every other byte as {$XX}, its value in two hexadecimal digits (no name can hold
// a '{' of its own). The padding spaces at the end are cut.
std::string display_name(const std::array<uint8_t, kFileNameSize>& name);

}  // namespace dubrec
