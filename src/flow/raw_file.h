// -r: the raw file beside the TAP file, NAME.DMP, written with the same care as the TAP
// file: asked before it replaces a file, never through a link as root, the user's under
// sudo, and removed again when a write fails, so that no half file is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/entry_layout.h"
#include "flow/options.h"

namespace dubrec {

struct RawFile {
  std::string name;  // NAME.DMP
  bool existed = false;
};

// The raw file of the run, asked for before the capture as the TAP file is; nothing without
// -r. A declined overwrite ends the run (exit code 0), as for the TAP file.
std::optional<RawFile> prepare_raw_file(const RunOptions& options, const char* tap_name);

// Writes the pulses of the capture (as the TAP file of the run holds them); false, with the
// message on standard error and the file removed, when it cannot be opened or written.
bool write_raw_capture(const RawFile& raw, const uint8_t* buffer, int32_t intervals,
                       const EntryLayout& layout, const RunOptions& options);

// The same for merged passes: their lengths in TAP units of the preset, fractions kept.
bool write_raw_lengths(const RawFile& raw, const std::vector<double>& units, bool half_waves,
                       const RunOptions& options);

}  // namespace dubrec
