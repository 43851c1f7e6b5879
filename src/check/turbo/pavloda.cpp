// Pavloda (Melbourne House): a bit 0 is one long pulse, a bit 1 two short ones (the loader
// times only the second). In the row the pulses are named by their length, so its "bit 1"
// pulse is the long one, and its pilot of long pulses ends in the first short of a 1.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr int kLong = 1;
constexpr int kCut = -1;
// The reading stopped after the first short pulse of a pair.
constexpr int kCutInPair = -2;

// One bit of two symbols. A short pulse without its partner is a read error and still a 1,
// so that the byte's framing holds.
int pavloda_bit(TurboReader& in) {
  int p = in.bit();
  if (p < 0) return kCut;
  if (p == kLong) return 0;
  TurboReader ahead = in;
  int q = ahead.bit();
  if (q < 0) return kCutInPair;
  if (q == kLong)
    in.error_at(in.pos() - 1);
  else
    in = ahead;
  return 1;
}

// A byte, MSB first; std::nullopt where the reading stops. The last pulse of a block often
// merges into the pause: with `last`, a lone short then was a 1 and nothing at all a 0.
std::optional<uint8_t> pavloda_byte(TurboReader& in, bool last = false) {
  unsigned v = 0;
  for (int k = 0; k < 8; ++k) {
    TurboReader before = in;
    int b = pavloda_bit(in);
    if (b < 0 && last && k == 7) {
      in = before;
      if (b == kCutInPair) in.bit();
      b = b == kCutInPair ? 1 : 0;
    }
    if (b < 0) return std::nullopt;
    v = v << 1 | unsigned(b);
  }
  return uint8_t(v);
}

}  // namespace

// After the first short of the sync bit: its partner, [start LE][end LE][data][check], the
// check being the sum of the data plus their count.
bool read_pavloda(TurboBody& body) {
  TurboReader& in = body.in;
  if (in.bit() != 0) return false;
  TurboBlock b = body.begin();
  uint8_t h[4];
  for (uint8_t& v : h) {
    std::optional<uint8_t> got = pavloda_byte(in);
    if (!got) return false;
    v = *got;
  }
  uint32_t start = h[0] | h[1] << 8;
  uint32_t end = h[2] | h[3] << 8;
  if (in.read_errors() > 0 || end <= start) return false;
  b.start = start;
  b.end = end;
  b.size = end - start;
  uint8_t sum = 0;
  size_t got = 0;
  for (; got < b.size; ++got) {
    std::optional<uint8_t> v = pavloda_byte(in);
    if (!v) break;
    sum = uint8_t(sum + *v + 1);
  }
  if (got == b.size) {
    std::optional<uint8_t> check = pavloda_byte(in, true);
    if (check) b.checksum = *check == sum ? ChecksumState::good : ChecksumState::wrong;
  }
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
