// The TED ROM reads a block by its count: before it starts, it knows how many bytes the
// block holds (192 for a header or a SEQ block; end - start for a program, from the header
// before it), reads them and the checksum, and stops. It never looks for an end mark, and
// it reads a block that is too short on into whatever follows it.
#pragma once

#include <cstddef>
#include <optional>

#include "check/tape_check.h"

namespace dubrec {

// Follows the blocks of a tape in order, as LOAD meets them.
class TedByteCount {
 public:
  // The payload bytes the ROM reads for block `b`, from what came before it and from the
  // block itself (a header where a program's data was due means the data is missing).
  // nullopt where the ROM has no count: data with no header before it, whose copies then
  // stand as they were read, up to their end mark.
  std::optional<size_t> count_for(const RomBlock& b) const;
  // Learns from the block as it loads: a program's header gives the count of the next.
  void after(const RomBlock& b);

 private:
  std::optional<size_t> program_size_;
};

}  // namespace dubrec
