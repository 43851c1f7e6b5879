// Jiffy Load: one block per pilot, addresses high byte first, and no checksum: the loader
// compares the 256 bytes after the data with the fixed tail $00, $FF, $FE .. $01 and hangs
// at the first that differs, so the tail is what tells a good block.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr size_t kTail = 256;

uint8_t tail_byte(size_t i) {
  return uint8_t(-int(i));
}

}  // namespace

// After the pilot: one byte the loader skips, [start BE][end BE][second address BE][data]
// [tail].
bool read_jiffy_load(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[7];
  if (!in.bytes(h)) return false;
  uint32_t start = uint32_t(h[1] << 8 | h[2]);
  uint32_t end = uint32_t(h[3] << 8 | h[4]);
  if (end <= start) return false;
  bool header_read = in.read_errors() == 0;
  b.start = start;
  b.end = end;
  b.size = end - start;
  if (!in.each_byte(b.size, [](uint8_t) {})) {
    if (!header_read) return false;
    body.keep(std::move(b));
    return true;
  }
  size_t read = 0, wrong = 0;
  in.each_byte(kTail, [&](uint8_t v) { wrong += v != tail_byte(read++); });
  // No tail where the header says the data end: the header was not one.
  if (2 * wrong > read || (!header_read && wrong > 0)) return false;
  if (wrong > 0) b.problem = "tail wrong";
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
