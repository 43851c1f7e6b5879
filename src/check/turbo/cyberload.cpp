// Cyberload (System 3): its first loader sits enciphered in the ROM header and sets the
// lengths, pilot byte and sync byte of the blocks after it. After one pilot: format 1, a
// chain of files whose bytes each carry a continuation bit, and format 2, one block with
// its addresses and data XORed. Neither has a checksum.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

// The header's spare bytes, [21, 191] from $033C, are stored as differences: the ROM data
// run a XOR from the last byte down, seeded with 3, and store each result back.
constexpr size_t kCipherFirst = 21, kCipherLast = 191;
constexpr uint8_t kCipherSeed = 3;
// In the deciphered loader: the CIA timer constant (low and high byte), pilot and sync.
constexpr size_t kThresholdLow = 28, kThresholdHigh = 33, kPilotByte = 47, kSyncByte = 58;

// The lengths a loader's constant goes with, by its TAP value (an analyser's factor of
// 0.123156 units per cycle): exclusive ranges of that value.
struct PulseSet {
  unsigned above, below;
  uint8_t zero_units, one_units;
};
constexpr PulseSet kPulseSets[] = {
    {0x39, 0x45, 0x30, 0x5A},
    {0x44, 0x52, 0x3B, 0x72},
    {0x2A, 0x2C, 0x24, 0x40},
    {0x78, 0x7A, 0x55, 0xA5},
};
constexpr double kAnalyserUnitsPerCycle = 0.123156;

// Format 1: the first file's offset, and the "end" before it, so that it starts at $0002.
constexpr uint8_t kFirstOffset = 0x2D;
constexpr uint32_t kChainBase = 0xFFD5;

}  // namespace

bool read_cyberload_boot(std::span<const uint8_t> h, TurboFormat& row) {
  if (h.size() <= kCipherLast) return false;
  uint8_t plain[kCipherLast + 1] = {};
  uint8_t a = kCipherSeed;
  for (size_t i = kCipherLast; i >= kCipherFirst; --i) {
    a ^= h[i];
    plain[i] = a;
  }
  uint16_t constant = uint16_t(plain[kThresholdHigh] << 8 | plain[kThresholdLow]);
  auto units = unsigned(constant * kAnalyserUnitsPerCycle);
  for (const PulseSet& s : kPulseSets) {
    if (units <= s.above || units >= s.below) continue;
    row.threshold_cycles = constant;
    row.zero_units = s.zero_units;
    row.one_units = s.one_units;
    row.pilot = Pilot::byte;
    row.pilot_byte = plain[kPilotByte];
    row.sync = {plain[kSyncByte]};
    return true;
  }
  return false;
}

// Files of [offset][data bytes, each followed by a 1][one byte followed by a 0][a 1 if
// another file follows], each starting `offset` past the end of the one before; one more
// byte after the last.
bool read_cyberload_f1(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  if (in.byte() != kFirstOffset) return false;
  uint32_t start = (kChainBase + kFirstOffset) & 0xFFFF;
  while (true) {
    size_t count = 0;
    int more = -1;
    while (true) {
      if (!in.byte()) break;
      int go_on = in.bit();
      if (go_on <= 0) {
        more = go_on < 0 ? -1 : in.bit();
        break;
      }
      ++count;
    }
    b.start = start;
    b.end = start + uint32_t(count);
    b.size = count;
    uint32_t next = *b.end;
    body.keep(std::move(b));
    if (more != 1) break;
    b = body.begin();
    std::optional<uint8_t> offset = in.byte();
    if (!offset) {
      body.keep(std::move(b));
      break;
    }
    start = (next + *offset) & 0xFFFF;
  }
  // The byte that closes the chain, where it reads.
  TurboReader ahead = in;
  if (ahead.byte() && ahead.read_errors() == in.read_errors()) in = ahead;
  return true;
}

// [start LE][size LE] XORed with one key, the data XORed with another, then a $00. The start
// is on a page, so its low byte on tape is the key.
bool read_cyberload_f2(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[4];
  if (!in.bytes(h) || h[0] == kFirstOffset || in.read_errors() > 0) return false;
  uint8_t key = h[0];
  uint32_t start = uint32_t(h[1] ^ key) << 8;
  uint32_t size = uint32_t(h[2] ^ key) | uint32_t(h[3] ^ key) << 8;
  if (size == 0 || start + size > 0x10000) return false;
  b.start = start;
  b.end = start + size;
  b.size = size;
  in.each_byte(size, [](uint8_t) {});
  if (!in.cut_off()) {
    TurboReader ahead = in;
    if (ahead.byte() == 0x00) in = ahead;
  }
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
