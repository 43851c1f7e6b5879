// The check's findings as lines of text (without line ends): the short report after a
// recording, the full report of dubrec-check, and the one summary line for the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/tape_check.h"

namespace dubrec {

// At most this many characters: the screen's text column holds no more.
inline constexpr size_t kSummaryWidth = 39;

// The verdict in parts, each at most kSummaryWidth long: the ROM loader's ("ROM loader: 2
// files, all good", "ROM loader: 1 of 2 files bad", ...), then one for each turbo format
// found ("Novaload: 82 blocks, all good").
std::vector<std::string> summary_parts(const TapeReport& r);
// Where stretches of the tape are unknown, the last part says how much of it, and that it was
// not checked: "Unknown, not checked: 2:41.3 (78%)".
std::optional<std::string> unknown_summary(const TapeReport& r);
// The parts in one line, parted by "; ".
std::string summary_line(const TapeReport& r);

// A turbo block: format, kind, name, block number, addresses or size, tape time, and its
// checksum good, wrong or none, with its read errors (and the time of the first), a cut, a
// header that does not fit.
std::string turbo_line(const TapeReport& r, const TurboBlock& b);

// One line per file, each followed by the lines of the turbo blocks after it (indented),
// then the class figures (or one line saying no block was found, with
// them), then the notes on the tape as a whole: the machine whose rules read it where the
// header names another, a warning where the pulses are half waves in a full-wave file.
std::vector<std::string> short_report(const TapeReport& r);

// A line to put under the line of a block that does not load, given where on the tape the
// block lies (from its pilot to its end, in cycles); empty: none.
using CloseUpHint = std::function<std::string(uint64_t start_cycles, uint64_t end_cycles)>;

// Everything: classes, each block and copy, unknown stretches, files with their turbo
// blocks (as in the short report), the summary; under each block that does not load, the
// line `hint` gives for it, if any.
std::vector<std::string> full_report(const TapeReport& r, const CloseUpHint& hint = {});

// m:ss.s of tape time.
std::string tape_time(uint64_t cycles, uint32_t clock_hz);
// The file name as shown: the PETSCII bytes that mean in the machine's default character
// set what they mean in ASCII (space, digits, the capital letters, the signs $20-$5B and $5D)
// as that, every other byte as {$XX}, its value in two hexadecimal digits (no name can hold
// a '{' of its own). The padding spaces at the end are cut.
std::string display_name(std::span<const uint8_t> name);

}  // namespace dubrec
