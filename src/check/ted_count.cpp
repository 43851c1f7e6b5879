#include "check/ted_count.h"

#include <algorithm>

#include "check/block_list.h"

namespace dubrec {
namespace {

bool is_bad(const RomCopy& c, size_t index) {
  return std::binary_search(c.bad_positions.begin(), c.bad_positions.end(), uint32_t(index));
}

// The byte at `index` of the copy as read, its checksum standing last.
uint8_t byte_at(const RomCopy& c, size_t index) {
  return index < c.payload.size() ? c.payload[index] : c.checksum;
}

// A header's 192 bytes and the checksum after them all read, and it holds.
bool reads_as_header(const RomCopy& c) {
  if (c.payload.size() < kHeaderBlockSize) return false;
  uint8_t x = 0;
  for (size_t i = 0; i <= kHeaderBlockSize; ++i) {
    if (is_bad(c, i)) return false;
    x ^= byte_at(c, i);
  }
  uint8_t type = c.payload[0];
  return x == 0 && type >= kTypeBasic && type <= kTypeEndOfTape && type != kTypeSeqBlock;
}

// A copy that does not end where its format says, but is long enough for a header or a SEQ
// block and starts like one.
bool long_enough_for_192(const RomCopy& c) {
  return c.end == CopyEnd::none && c.payload.size() >= kHeaderBlockSize && !is_bad(c, 0) &&
         c.payload[0] >= kTypeBasic && c.payload[0] <= kTypeEndOfTape;
}

template <typename Test>
bool either_copy(const RomBlock& b, Test test) {
  return (b.first && test(*b.first)) || (b.repeat && test(*b.repeat));
}

}  // namespace

std::optional<size_t> TedByteCount::count_for(const RomBlock& b) const {
  bool header_here = either_copy(b, reads_as_header);
  if (program_size_ && !(header_here && *program_size_ != kHeaderBlockSize)) return program_size_;
  if (header_here || either_copy(b, long_enough_for_192)) return kHeaderBlockSize;
  return std::nullopt;
}

void TedByteCount::after(const RomBlock& b) {
  program_size_.reset();
  if (!header_shaped(b.payload)) return;
  uint8_t type = b.payload[0];
  if (type == kTypeBasic || type == kTypeProgram)
    program_size_ =
        size_t(uint16_t((b.payload[3] | b.payload[4] << 8) - (b.payload[1] | b.payload[2] << 8)));
}

}  // namespace dubrec
