// Alien Syndrome: one block after each pilot, its check byte ahead of the data.
#include "check/turbo/bodies.h"

namespace dubrec {

bool read_alien_syndrome(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[6];
  if (!in.bytes(h)) return false;
  if (in.read_errors() > 0) {
    b.problem = "header does not read";
    body.keep(std::move(b));
    return true;
  }
  uint32_t end = uint32_t(h[1] << 8 | h[2]), start = uint32_t(h[3] << 8 | h[4]);
  if (end == 0) end = 0x10000;  // the loader runs on to $FFFF
  if (end <= start) return false;
  b.number = h[5];
  b.start = start;
  b.end = end;
  b.size = end - start;
  uint8_t x = 0;
  if (in.each_byte(b.size, [&x](uint8_t v) { x ^= v; }))
    b.checksum = x == h[0] ? ChecksumState::good : ChecksumState::wrong;
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
