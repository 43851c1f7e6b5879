// Reads a raw tape dump (dmp_format.h), ours or another dumper's, into its pulses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dubrec {

struct DmpFile {
  uint8_t version = 0;
  uint8_t platform = 0;  // the machine byte's low 4 bits: 0 C64, 1 VIC-20, 2 C16
  uint8_t video = 0;     // 0 PAL, 1 NTSC
  uint8_t bits = 0;      // of one sample
  uint32_t rate = 0;     // counts per second
  bool half_waves = false;
  // One entry per pulse, a chain of all-ones samples summed with the sample that closes it.
  std::vector<uint64_t> counts;
};

struct DmpReadResult {
  std::optional<DmpFile> dmp;  // set when the whole file was read
  std::string error;           // else why not, naming the file
};

// Whether `bytes` start with the signature of the format.
bool has_dmp_signature(const std::vector<uint8_t>& bytes);

// The whole file `bytes`; `name` only appears in error texts.
DmpReadResult parse_dmp(const std::vector<uint8_t>& bytes, const std::string& name);

}  // namespace dubrec
