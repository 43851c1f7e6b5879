// Microload and its Blue Ribbon variant: the size is stored as its two's complement, as the
// loader counts it up to zero.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

bool read_block(TurboBody& body, size_t header_size) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[6];
  if (!in.bytes(std::span(h, header_size))) return false;
  if (in.read_errors() > 0) {
    b.problem = "header does not read";
    body.keep(std::move(b));
    return true;
  }
  uint32_t start = h[0] | h[1] << 8;
  uint32_t size = (0x10000 - uint32_t(h[2] | h[3] << 8)) & 0xFFFF;
  if (size == 0 || start + size > 0x10000) return false;
  b.start = start;
  b.end = start + size;
  b.size = size;
  uint8_t x = 0;
  if (in.each_byte(b.size, [&x](uint8_t v) { x ^= v; })) {
    std::optional<uint8_t> check = in.byte();
    if (check) b.checksum = *check == x ? ChecksumState::good : ChecksumState::wrong;
  }
  body.keep(std::move(b));
  return true;
}

}  // namespace

// [start LE][$10000 - size LE][data][XOR]
bool read_microload(TurboBody& body) {
  return read_block(body, 4);
}

// [start LE][$10000 - size LE][execution address LE, 0: none][data][XOR]
bool read_microload_variant(TurboBody& body) {
  return read_block(body, 6);
}

}  // namespace dubrec
