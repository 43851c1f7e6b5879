// Bleepload and Bleepload Special: a chain of blocks, each after a short pilot of its own
// byte and that byte's complement and itself again as sync. The first block of a chain
// follows a long pilot of bit 1, and its pilot byte starts with the first bit 0.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint16_t kMinPilotBytes = 4;  // after the first one
// A block's pilot starts this close to the end of the one before, pause included.
constexpr size_t kChainReach = 4096;
constexpr size_t kTriggerBytes = 8;
constexpr size_t kSpecialBlock = 256;

// The first block's pilot bytes and sync, right after the long pilot.
std::optional<uint8_t> first_pilot(TurboReader& in) {
  std::optional<uint8_t> pb = in.byte();
  if (!pb) return std::nullopt;
  uint16_t repeats = 0;
  std::optional<uint8_t> v;
  while ((v = in.byte()) == pb)
    ++repeats;
  if (repeats < kMinPilotBytes || v != uint8_t(*pb ^ 0xFF) || in.byte() != pb) return std::nullopt;
  return pb;
}

// The next block of the chain, after its pilot of `pb`.
bool next_block(TurboBody& body, uint8_t pb) {
  body.format.sync = {uint8_t(pb ^ 0xFF), pb};
  return body.next_pilot(pb, kMinPilotBytes + 1, kChainReach);
}

std::optional<uint32_t> word_le(TurboReader& in) {
  std::optional<uint8_t> lo = in.byte(), hi = in.byte();
  if (!lo || !hi) return std::nullopt;
  return uint32_t(*lo | *hi << 8);
}

// XORs `n` data bytes; false if the reading stopped.
bool xor_data(TurboReader& in, size_t n, uint8_t& x) {
  return in.each_byte(n, [&x](uint8_t v) { x ^= v; });
}

// After the last block: the trigger (cipher and start addresses), then a trailer of bit 1.
void skip_trigger(TurboReader& in) {
  TurboReader ahead = in;
  for (size_t i = 0; i < kTriggerBytes; ++i)
    if (!ahead.byte()) return;
  TurboReader trailer = ahead;
  for (int i = 0; i < 64; ++i)
    if (trailer.bit() != 1) return;
  in = ahead;
}

}  // namespace

// [next pilot byte][block number][load LE][data: 64 in block 0, else 256][dummy count d]
// [d dummies][XOR of the data][run address LE].
bool read_bleepload(TurboBody& body) {
  std::optional<uint8_t> pb = first_pilot(body.in);
  if (!pb) return false;
  TurboReader& in = body.in;
  for (bool first = true;; first = false) {
    TurboBlock b = body.begin();
    std::optional<uint8_t> next = in.byte();
    if (!next || (first && *next == 0)) return !first;  // a first 0 is Special's block number
    std::optional<uint8_t> number = in.byte();
    std::optional<uint32_t> load = word_le(in);
    if (!number || !load) {
      if (first) return false;
      body.keep(std::move(b));
      return true;
    }
    b.number = *number;
    b.start = *load;
    b.size = *number == 0 ? 64 : 256;
    b.end = *load + uint32_t(b.size);
    uint8_t x = 0;
    std::optional<uint8_t> dummies;
    if (xor_data(in, b.size, x) && (dummies = in.byte())) {
      uint8_t skipped[255];
      std::optional<uint8_t> check;
      if (in.bytes(std::span(skipped, *dummies)) && (check = in.byte()) && word_le(in))
        b.checksum = *check == x ? ChecksumState::good : ChecksumState::wrong;
    }
    body.keep(std::move(b));
    if (in.cut_off() || !next_block(body, *next)) break;
  }
  skip_trigger(in);
  return true;
}

// [block number][load LE][chain end LE][run address LE][256 data][XOR of the data]; the
// block whose data reaches the chain's end is the last.
bool read_bleepload_special(TurboBody& body) {
  std::optional<uint8_t> pb = first_pilot(body.in);
  if (!pb) return false;
  TurboReader& in = body.in;
  for (bool first = true;; first = false) {
    TurboBlock b = body.begin();
    std::optional<uint8_t> number = in.byte();
    if (!number || (first && *number != 0)) return !first;
    std::optional<uint32_t> load = word_le(in), end = word_le(in), run = word_le(in);
    if (!load || !end || !run) {
      if (first) return false;
      body.keep(std::move(b));
      return true;
    }
    b.number = *number;
    b.start = *load;
    b.size = kSpecialBlock;
    b.end = *load + kSpecialBlock;
    uint8_t x = 0;
    std::optional<uint8_t> check;
    if (xor_data(in, b.size, x) && (check = in.byte()))
      b.checksum = *check == x ? ChecksumState::good : ChecksumState::wrong;
    body.keep(std::move(b));
    if (*load + kSpecialBlock >= *end || in.cut_off() || !next_block(body, *pb)) return true;
  }
}

}  // namespace dubrec
