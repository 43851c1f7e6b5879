// Virgin and Hi-Tec (Binary Design's loader): one block per pilot, numbered from 0, with a
// screen byte the loader ORs into $D011 and an address to run once the block is in.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

// The screen byte is bit 4 of $D011 or nothing: a block with another is no such block.
constexpr uint8_t kScreenOn = 0x10, kScreenOff = 0x00;

}  // namespace

// After the sync: [number][screen][start LE][end LE][run LE, 0 = load on][data][XOR].
bool read_virgin_block(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[8];
  if (!in.bytes(h)) return false;
  if (h[1] != kScreenOn && h[1] != kScreenOff) return false;
  b.number = h[0];
  if (in.read_errors() > 0) {
    b.problem = "header does not read";
    body.keep(std::move(b));
    return true;
  }
  uint32_t start = h[2] | h[3] << 8;
  uint32_t end = h[4] | h[5] << 8;
  if (end <= start) return false;
  b.start = start;
  b.end = end;
  b.size = end - start;
  body.xor_data(b);
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
