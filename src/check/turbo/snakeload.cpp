// Snakeload 5.0 and 5.1: one block after each pilot and identifier.
#include <algorithm>
#include <array>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

// The header's addresses; false (not this format) if they cannot be a block's.
bool take_addresses(TurboBlock& b, uint32_t start, uint32_t end) {
  if (end == 0) end = 0x10000;
  if (end <= start) return false;
  b.start = start;
  b.end = end;
  b.size = end - start;
  return true;
}

// Reads the header (file number and addresses) or marks the block as one whose header did
// not read. Returns whether the data should be read.
enum class Header { read, unreadable, not_one };
Header read_header(TurboBody& body, TurboBlock& b, bool big_endian_end_first) {
  uint8_t h[5];
  if (!body.in.bytes(h)) return Header::not_one;
  if (body.in.read_errors() > 0) {
    b.problem = "header does not read";
    return Header::unreadable;
  }
  b.number = h[0];
  uint32_t start, end;
  if (big_endian_end_first) {
    end = uint32_t(h[1] << 8 | h[2]);
    start = uint32_t(h[3] << 8 | h[4]);
  } else {
    start = uint32_t(h[1] | h[2] << 8);
    end = uint32_t(h[3] | h[4] << 8);
  }
  return take_addresses(b, start, end) ? Header::read : Header::not_one;
}

template <typename Sum>
bool read_block(TurboBody& body, bool big_endian_end_first, Sum sum) {
  TurboBlock b = body.begin();
  switch (read_header(body, b, big_endian_end_first)) {
    case Header::not_one:
      return false;
    case Header::unreadable:
      body.keep(std::move(b));
      return true;
    case Header::read:
      break;
  }
  uint8_t s = 0;
  uint32_t address = *b.start;
  std::optional<uint8_t> check;
  if (body.in.each_byte(b.size, [&](uint8_t v) { s = sum(s, v, address++); }) &&
      (check = body.in.byte()))
    b.checksum = *check == s ? ChecksumState::good : ChecksumState::wrong;
  body.keep(std::move(b));
  return true;
}

}  // namespace

// [file number][start LE][end LE][data][sum of the data]
bool read_snakeload50(TurboBody& body) {
  return read_block(body, false, [](uint8_t s, uint8_t v, uint32_t) { return uint8_t(s + v); });
}

// After the sync bit, 5.1 has a name of 8 letters spelt backwards, one per tape: those known
// (Final Blow and Rod Land's side 1; SWIV's side 1; Rod Land's side 2, Double Dragon 3, Indy
// Heat).
constexpr std::array<std::array<uint8_t, 8>, 3> kSnake51Names{{
    {0xB2, 0xB4, 0xB2, 0xD4, 0xCE, 0xCF, 0xD2, 0xC6},  // FRONT242
    {0x85, 0x8C, 0x8C, 0x85, 0x88, 0x83, 0x89, 0x8D},  // MICHELLE
    {0xC8, 0xC3, 0xD4, 0xC9, 0xD2, 0xC4, 0xCC, 0xC5},  // ELDRITCH
}};

// [name][file number][end][start][data][check]: the check XORs the bytes in, and adds 1
// after each byte whose address ends a page.
bool read_snakeload51(TurboBody& body) {
  std::array<uint8_t, 8> name;
  if (!body.in.bytes(name) || std::ranges::find(kSnake51Names, name) == kSnake51Names.end())
    return false;
  return read_block(body, true, [](uint8_t s, uint8_t v, uint32_t address) {
    s ^= v;
    return (address & 0xFF) == 0xFF ? uint8_t(s + 1) : s;
  });
}

}  // namespace dubrec
