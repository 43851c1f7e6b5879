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
// them), and a warning when the pulses are half waves in a full-wave file.
std::vector<std::string> short_report(const TapeReport& r);

// Everything: classes, each block and copy, unknown stretches, files, the summary.
std::vector<std::string> full_report(const TapeReport& r);

// m:ss.s of tape time.
std::string tape_time(uint64_t cycles, uint32_t clock_hz);
// The file name as shown: PETSCII letters, digits and signs as ASCII, anything else as
// '?', the padding spaces at the end cut.
std::string display_name(const std::array<uint8_t, kFileNameSize>& name);

}  // namespace dubrec
