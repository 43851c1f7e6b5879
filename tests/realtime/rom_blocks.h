// The blocks of the Commodore ROM tape format in a pulse list, for the comparison of a
// recording with its source, through the product's tape check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dubrec::realtime {

struct RomBlock {
  bool repeat = false;  // the second copy of a block
  std::vector<uint8_t> data;
  bool checksum_ok = false;
  bool operator==(const RomBlock&) const = default;
};

struct RomBlocks {
  std::vector<RomBlock> blocks;  // in tape order
  size_t read_errors = 0;        // copies that broke off (framing or parity)
};

// `waves`: full waves in cycles of a C64 clock (8 per TAP unit).
RomBlocks find_rom_blocks(const std::vector<uint64_t>& waves);

}  // namespace dubrec::realtime
