// Reads a tape file of either kind: a TAP file, or a raw dump (DMP), told by its signature.
#pragma once

#include <string>

#include "tap/dmp_reader.h"
#include "tap/tap_reader.h"

namespace dubrec {

// The largest raw dump read: far beyond the longest tape (about 40 MB for 90 minutes at
// 16 bits), short of what an endless source could fill the memory with.
inline constexpr size_t kMaxDmpBytes = size_t(512) << 20;

// A TAP file as read_tap_file reads it; a DMP file as its pulses in cycles of the machine
// its header names (dmp_as_tap_file). Errors name the file.
TapReadResult read_tape_file(const std::string& path);

// The DMP file at `path`, whole; errors name the file.
DmpReadResult read_dmp_file(const std::string& path);

}  // namespace dubrec
