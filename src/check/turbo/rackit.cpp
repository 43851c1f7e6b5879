// Rack-It (Hewson): blocks whose pilot byte, sync byte, bit order and checksum start only
// the loader knows. The boot's ROM data block loads at $0316; most of the loader is stored
// XORed with a key, and deciphered into $0200 by a loop in the plain part.
#include <algorithm>
#include <array>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint32_t kBootStart = 0x0316;
// LDA zp or LDA #key, then EOR $04BD,X / STA $0200,X: the deciphering loop.
constexpr std::array<uint8_t, 6> kDecipher{0x5D, 0xBD, 0x04, 0x9D, 0x00, 0x02};
constexpr uint32_t kCipherAddress = 0x04BD;
constexpr size_t kCipherBytes = 256;  // X runs over a page
constexpr uint8_t kLdaZeroPage = 0xA5, kLdaImmediate = 0xA9;
// What the loop's zero-page cells hold when it runs.
struct ZeroPageKey {
  uint8_t cell, key;
};
constexpr ZeroPageKey kZeroPageKeys[] = {{0x79, 0xB4}, {0x7C, 0x24}};

// LSR $DD0D / LDA #$19 / STA $DD0E: a bit from the timer's underflow; the shift after it
// takes the bit in from the right (ROL, MSB first) or from the left (ROR, LSB first).
constexpr std::array<uint8_t, 8> kReadBit{0x4E, 0x0D, 0xDD, 0xA9, 0x19, 0x8D, 0x0E, 0xDD};
constexpr uint8_t kRolOpcodes[] = {0x26, 0x2A, 0x2E}, kRorOpcodes[] = {0x66, 0x6A, 0x6E};
// CMP #pilot / BEQ, CMP #sync / BNE: the pilot and sync bytes.
constexpr uint8_t kCmp = 0xC9, kBeq = 0xF0, kBne = 0xD0;
// DEX / STX $FC: the check starts at $00; else at $80.
constexpr std::array<uint8_t, 3> kCheckFromZero{0xCA, 0x86, 0xFC};
// STA $F3,X: the header is stored without a key byte.
constexpr std::array<uint8_t, 2> kKeylessHeader{0x95, 0xF3};

std::optional<size_t> find(std::span<const uint8_t> code, std::span<const uint8_t> pattern) {
  auto at = std::search(code.begin(), code.end(), pattern.begin(), pattern.end());
  if (at == code.end()) return std::nullopt;
  return size_t(at - code.begin());
}

std::optional<uint8_t> key_of(std::span<const uint8_t> d) {
  std::optional<size_t> at = find(d, kDecipher);
  if (!at || *at < 2) return std::nullopt;
  uint8_t op = d[*at - 2], operand = d[*at - 1];
  if (op == kLdaImmediate) return operand;
  if (op != kLdaZeroPage) return std::nullopt;
  for (ZeroPageKey k : kZeroPageKeys)
    if (k.cell == operand) return k.key;
  return std::nullopt;
}

std::optional<BitOrder> order_in(std::span<const uint8_t> code) {
  std::optional<size_t> at = find(code, kReadBit);
  if (!at || *at + kReadBit.size() >= code.size()) return std::nullopt;
  uint8_t shift = code[*at + kReadBit.size()];
  if (std::ranges::find(kRolOpcodes, shift) != std::end(kRolOpcodes)) return BitOrder::msb_first;
  if (std::ranges::find(kRorOpcodes, shift) != std::end(kRorOpcodes)) return BitOrder::lsb_first;
  return std::nullopt;
}

struct PilotAndSync {
  uint8_t pilot, sync;
};
std::optional<PilotAndSync> pilot_and_sync_in(std::span<const uint8_t> code) {
  for (size_t i = 0; i + 7 < code.size(); ++i)
    if (code[i] == kCmp && code[i + 2] == kBeq && code[i + 4] == kCmp && code[i + 6] == kBne)
      return PilotAndSync{code[i + 1], code[i + 5]};
  return std::nullopt;
}

// [key, or none][value for $0001][check][end hi][end lo][start hi][start lo][block number]
bool read_block(TurboBody& body, bool keyed) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[8];
  std::span<uint8_t> header(h, keyed ? 8u : 7u);
  if (!in.bytes(header)) return false;
  if (in.read_errors() > 0) {
    b.problem = "header does not read";
    body.keep(std::move(b));
    return true;
  }
  uint8_t key = keyed ? header[0] : 0;
  const uint8_t* f = header.data() + (keyed ? 1 : 0);
  uint32_t end = uint32_t(f[2] << 8 | f[3]), start = uint32_t(f[4] << 8 | f[5]);
  if (end == 0) end = 0x10000;
  if (end <= start) return false;
  b.number = f[6];
  b.start = start;
  b.end = end;
  b.size = end - start;
  uint8_t x = body.format.check_start;
  if (in.each_byte(b.size, [&](uint8_t v) { x ^= uint8_t(v ^ key); }))
    b.checksum = x == f[1] ? ChecksumState::good : ChecksumState::wrong;
  body.keep(std::move(b));
  return true;
}

}  // namespace

bool read_rackit_boot(std::span<const uint8_t> h, std::span<const uint8_t> d, TurboFormat& row) {
  if (h.size() < 3 || uint32_t(h[1] | h[2] << 8) != kBootStart) return false;
  std::optional<uint8_t> key = key_of(d);
  size_t cipher_at = kCipherAddress - kBootStart;
  if (!key || d.size() <= cipher_at) return false;
  std::vector<uint8_t> code(d.begin() + cipher_at,
                            d.begin() + std::min(d.size(), cipher_at + kCipherBytes));
  for (uint8_t& c : code)
    c ^= *key;
  std::optional<BitOrder> order = order_in(code);
  std::optional<PilotAndSync> bytes = pilot_and_sync_in(code);
  if (!order || !bytes) return false;
  row.pilot = Pilot::byte;
  row.order = *order;
  row.pilot_byte = bytes->pilot;
  row.sync = {bytes->sync};
  row.check_start = find(code, kCheckFromZero) ? 0x00 : 0x80;
  if (find(code, kKeylessHeader)) row.body = read_rackit_without_key;
  return true;
}

bool read_rackit(TurboBody& body) {
  return read_block(body, true);
}

bool read_rackit_without_key(TurboBody& body) {
  return read_block(body, false);
}

}  // namespace dubrec
