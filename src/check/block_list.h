// From copies to blocks and files: each first copy with the repeat right after it, what the
// ROM would load from the pair, and the files that headers and data blocks make up.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "check/tape_check.h"

namespace dubrec {

// The ROM mends at most this many unread bytes of a first copy from its repeat.
inline constexpr size_t kMaxMendedBytes = 30;

// In tape order. A repeat pairs with the first copy right before it; a copy without its
// partner makes a block of its own. Where the ROM reads a block by its count (TED), each
// copy is read again from `waves` to that count. Then the copies are compared, and the
// first mended from the repeat as the ROM would.
std::vector<RomBlock> pair_copies(std::vector<RomCopy> copies, std::span<const uint64_t> waves,
                                  const RomFormatRules& rules);

// 192 bytes whose first is the type of a header.
bool header_shaped(const std::vector<uint8_t>& payload);

// Sets the kind of each block and groups them: a program header with the data block after
// it, a SEQ header with its SEQ blocks, an end-of-tape header alone, and data without a
// header as a file of its own (which cannot load).
std::vector<RomFileEntry> group_files(std::vector<RomBlock>& blocks);

}  // namespace dubrec
