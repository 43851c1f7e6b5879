// Audiogenic: blocks of one page each, every one after a short pilot of its own, back to
// back. Pages $00 to $02 are not stored: they tell the loader to stop or go on.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr size_t kPage = 256;
constexpr uint8_t kLastControlPage = 0x02;
constexpr uint8_t kEndMark = 0x01;

}  // namespace

// [page][256 data][XOR of the data][$01]; the $01 of a chain's last block may be cut short
// by the pause, so it is taken only where it reads.
bool read_audiogenic(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  std::optional<uint8_t> page = in.byte();
  if (!page) return false;
  if (*page > kLastControlPage) {
    b.start = uint32_t(*page) << 8;
    b.end = *b.start + kPage;
  } else {
    b.number = *page;
  }
  uint8_t x = 0;
  b.size = kPage;
  std::optional<uint8_t> check;
  if (in.each_byte(kPage, [&x](uint8_t v) { x ^= v; }) && (check = in.byte())) {
    b.checksum = *check == x ? ChecksumState::good : ChecksumState::wrong;
    TurboReader ahead = in;
    if (ahead.byte() == kEndMark) in = ahead;
  }
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
