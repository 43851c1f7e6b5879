// The formats of the long bit-0 pilot: Novaload, Novaload Special and Ocean/Imagine.
#include <algorithm>
#include <array>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr size_t kMaxNameLength = 16;
constexpr size_t kPage = 256;

// A byte that may be the end of a chain: at a pause or the tape's end the chain simply
// ended, so the reader stays where it was.
std::optional<uint8_t> byte_or_end(TurboReader& in) {
  TurboReader ahead = in;
  std::optional<uint8_t> v = ahead.byte();
  if (v) in = ahead;
  return v;
}

}  // namespace

// After the $AA: [name length][name][start - 256][end][size + 256], all LE, then for each
// chunk of 256 (the last one shorter) a check byte and the chunk, then a final check byte.
// Every check byte is the sum of all bytes before it, itself then added in.
bool read_novaload_file(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  std::optional<uint8_t> n = in.byte();
  if (!n || *n > kMaxNameLength) return false;
  std::array<uint8_t, kMaxNameLength + 6> head{};
  if (!in.bytes(std::span(head).first(*n + 6u))) return false;
  uint8_t sum = *n;
  for (size_t i = 0; i < *n + 6u; ++i)
    sum = uint8_t(sum + head[i]);
  const uint8_t* f = head.data() + *n;
  uint32_t start = (f[0] | f[1] << 8) + 256u;
  uint32_t size_field = f[4] | f[5] << 8;
  bool header_read = in.read_errors() == 0;
  std::optional<uint8_t> check = in.byte();
  if (!check) return false;
  if (header_read && (size_field < 256 || start + size_field - 256 > 0x10000 || *check != sum))
    return false;
  b.name.assign(head.begin(), head.begin() + *n);
  if (!header_read) {
    b.problem = "header does not read";
    body.keep(std::move(b));
    return true;
  }
  b.size = size_field - 256;
  b.start = start;
  b.end = start + uint32_t(b.size);
  b.checksum = ChecksumState::good;
  sum = uint8_t(sum + *check);
  for (size_t left = b.size; left > 0 && !in.cut_off();) {
    size_t chunk = std::min(left, kPage);
    in.each_byte(chunk, [&sum](uint8_t v) { sum = uint8_t(sum + v); });
    left -= chunk;
    check = in.byte();
    if (!check) break;
    if (*check != sum) b.checksum = ChecksumState::wrong;
    sum = uint8_t(sum + *check);
  }
  body.keep(std::move(b));
  return true;
}

// After $AA $55: [page][256 data][page + the data's sum], until a page of 0 (which the
// trailer's zero bits read as).
bool read_novaload_special(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  b.checksum = ChecksumState::good;
  bool consecutive = true;
  uint32_t first = 0, last = 0;
  while (true) {
    std::optional<uint8_t> page = byte_or_end(in);
    if (!page || *page == 0) break;
    if (b.units == 0)
      first = *page;
    else if (*page != last + 1)
      consecutive = false;
    last = *page;
    uint8_t sum = *page;
    size_t got = 0;
    in.each_byte(kPage, [&](uint8_t v) {
      sum = uint8_t(sum + v);
      ++got;
    });
    std::optional<uint8_t> check = got == kPage ? in.byte() : std::nullopt;
    ++b.units;
    b.size += got;
    if (!check) break;
    if (*check != sum) b.checksum = ChecksumState::wrong;
  }
  if (b.units == 0) return false;
  if (consecutive) {
    b.start = first << 8;
    b.end = (last + 1) << 8;
  }
  body.keep(std::move(b));
  return true;
}

namespace {

// Ocean's F3 ends its chain with a page of 2 and a trailer of $02 bytes; F2, whose chains
// may load page 2, goes on after one. Two $02 bytes in a row tell the end.
bool f3_end(const TurboReader& in) {
  TurboReader ahead = in;
  return ahead.byte() == 2;
}

}  // namespace

// After the sync bit: $AA on the F2 and F3 kinds, then units of [flag][page][256 data] for as
// long as the chain goes, as the loader reads them: the flag is a bit field of the
// loader's (memory map, screen, music), the pages come in any order and may repeat, and
// only the end page ends the chain. The zero bits of the trailer end F1 and F2 as a page of
// 0, and F3 ends with a page of 2 and a trailer of $02 bytes.
bool read_ocean_pages(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  std::optional<uint8_t> first = in.byte();
  if (!first) return false;
  bool marked = *first == 0xAA;
  std::optional<uint8_t> flag = marked ? in.byte() : first;
  bool consecutive = true;
  uint32_t low = 0, last = 0;
  while (flag) {
    std::optional<uint8_t> page = byte_or_end(in);
    if (!page || *page == 0 || (marked && *page == 2 && f3_end(in))) break;
    if (b.units == 0)
      low = *page;
    else if (*page != last + 1)
      consecutive = false;
    last = *page;
    size_t got = 0;
    in.each_byte(kPage, [&got](uint8_t) { ++got; });
    ++b.units;
    b.size += got;
    if (got < kPage) break;
    flag = byte_or_end(in);
  }
  if (b.units == 0) return false;
  if (marked) {
    // F3's trailer; the first byte that is not $02 stays unread.
    for (TurboReader ahead = in; ahead.byte() == 2; ahead = in)
      in = ahead;
  }
  if (consecutive) {
    b.start = low << 8;
    b.end = (last + 1) << 8;
  }
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
