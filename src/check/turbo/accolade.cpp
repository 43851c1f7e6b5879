// Accolade and its Electronic Arts clone: a named header with its own XOR, then the data in
// sub-blocks of 256 bytes (the last one shorter), each followed by its XOR.
#include <algorithm>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr size_t kNameSize = 16;
constexpr size_t kHeaderSize = kNameSize + 4;
constexpr size_t kSubBlock = 256;

}  // namespace

bool read_accolade(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[kHeaderSize];
  std::optional<uint8_t> check;
  if (!in.bytes(h) || !(check = in.byte())) return false;
  b.name.assign(h, h + kNameSize);
  if (in.read_errors() > 0) {
    b.problem = "header does not read";
    body.keep(std::move(b));
    return true;
  }
  uint8_t x = 0;
  for (uint8_t v : h)
    x ^= v;
  uint32_t start = h[16] | h[17] << 8, size = h[18] | h[19] << 8;
  // The header's XOR is what tells this format from other pilots of $0F and a sync of $AA.
  if (x != *check || size == 0 || start + size > 0x10000) return false;
  b.start = start;
  b.end = start + size;
  b.size = size;
  b.checksum = ChecksumState::good;
  for (size_t left = size; left > 0;) {
    size_t n = std::min(left, kSubBlock);
    uint8_t sub = 0;
    std::optional<uint8_t> sub_check;
    if (!in.each_byte(n, [&sub](uint8_t v) { sub ^= v; }) || !(sub_check = in.byte())) break;
    if (*sub_check != sub) b.checksum = ChecksumState::wrong;
    left -= n;
  }
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
