// A Turbo Tape 64 data block with no header before it: some loaders (one of Hewson's) read
// it with its addresses written into their own code, so the tape never says its length.
// The data end where the reading does, at the pause after the bit-0 trailer; the byte
// before the trailer is the XOR of the data. The trailer reads as $00 bytes, which leave
// the XOR of everything alone: it is 0 for a good block, and its structure is confirmed
// only then (or where read errors explain why not). (A check byte of $00 cannot be told from the
// trailer: the size then comes out one short.)
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint8_t kDataId = 0;
// Data and a check byte at least: a lone XOR of nothing is no block.
constexpr size_t kLeastBytes = 2;

}  // namespace

bool read_turbo_tape_headerless(TurboBody& body) {
  if (body.tape.open_header) return false;  // the data of that header
  TurboReader& in = body.in;
  TurboBlock b = body.begin("data");
  if (in.byte() != kDataId) return false;
  uint8_t x = 0;
  size_t read = 0, through_check = 0;
  while (true) {
    TurboReader ahead = in;
    std::optional<uint8_t> v = ahead.byte();
    if (!v) break;
    in = ahead;
    x ^= *v;
    ++read;
    if (*v) through_check = read;
  }
  // With read errors the XOR cannot hold; such a block is bad either way, and says more
  // as what it is than as data without a header.
  if (through_check < kLeastBytes || (x != 0 && in.read_errors() == 0)) return false;
  b.size = through_check - 1;
  b.checksum = x == 0 ? ChecksumState::good : ChecksumState::wrong;
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
