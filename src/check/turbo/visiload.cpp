// Visiload: one chain of blocks, [extra header bytes][end hi][end lo][start hi][start lo]
// [data], no checksum. The loader keeps its framing in memory that blocks of the chain load
// over, so what a block stores there changes how the blocks after it are read. Those after
// the first may come without pilot and sync, or with a pilot of any length.
#include <array>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

// Where the loader keeps its framing, and what a byte there means.
constexpr uint32_t kBitsPerByte = 0x034B;  // 8 + lead bits
constexpr uint32_t kHeaderBytes = 0x03A4;  // 3 + extra header bytes
constexpr uint32_t kShiftOpcode = 0x0347;  // ROL: MSB first, ROR: LSB first
constexpr uint8_t kRol = 0x26, kRor = 0x66;
constexpr uint8_t kMaxLeadBits = 8;
constexpr uint8_t kMaxExtraHeaderBytes = 8;
// A later block's pilot starts this close to the end of the one before.
constexpr size_t kChainReach = 32;

struct FramingBytes {
  std::optional<uint8_t> bits, header, shift;
  void note(uint32_t address, uint8_t v) {
    if (address == kBitsPerByte) bits = v;
    if (address == kHeaderBytes) header = v;
    if (address == kShiftOpcode) shift = v;
  }
  void apply(TurboFormat& f) const {
    if (bits && *bits >= 8 && *bits - 8 <= kMaxLeadBits) f.lead_bits = uint8_t(*bits - 8);
    if (header && *header >= 3 && *header - 3 <= kMaxExtraHeaderBytes)
      f.extra_header_bytes = uint8_t(*header - 3);
    if (shift == kRol) f.order = BitOrder::msb_first;
    if (shift == kRor) f.order = BitOrder::lsb_first;
  }
};

enum class Read { block, not_one, header_error };

// A header that does not read is one of a damaged block, unless the chain has ended and what
// follows is a trailer of one bit or a few stray pulses before a pause.
constexpr size_t kLookAhead = 128;
bool more_data_follows(const TurboReader& at) {
  TurboReader r = at;
  size_t n = 0, ones = 0;
  for (int b; n < kLookAhead && (b = r.bit()) >= 0; ++n)
    ones += size_t(b);
  return n == kLookAhead && ones > n / 16 && ones < n - n / 16;
}

Read read_block(TurboBody& body) {
  TurboReader& in = body.in;
  TurboReader mark = in;
  TurboBlock b = body.begin();
  std::array<uint8_t, kMaxExtraHeaderBytes + 4> h{};
  if (!in.bytes(std::span(h).first(body.format.extra_header_bytes + 4u))) {
    in = mark;
    return Read::not_one;
  }
  const uint8_t* a = h.data() + body.format.extra_header_bytes;
  uint32_t end = uint32_t(a[0] << 8 | a[1]);
  uint32_t start = uint32_t(a[2] << 8 | a[3]);
  if (in.read_errors() > 0) {
    if (!more_data_follows(mark)) {
      in = mark;
      return Read::not_one;
    }
    b.problem = "header does not read";
    body.keep(std::move(b));
    return Read::header_error;
  }
  // Junk after the chain: the end before the start, or one byte repeated (a trailer).
  bool repeated = a[0] == a[1] && a[1] == a[2] && a[2] == a[3];
  if (end < start || repeated) {
    in = mark;
    return Read::not_one;
  }
  b.number = body.tape.chain_blocks++;
  b.start = start;
  b.end = end;
  b.size = end - start;
  FramingBytes framing;
  // A block of no bytes still sends one.
  size_t sent = b.size ? b.size : 1;
  size_t n = 0;
  in.each_byte(sent, [&](uint8_t v) {
    if (n < b.size) framing.note(start + uint32_t(n), v);
    ++n;
  });
  body.keep(std::move(b));
  framing.apply(body.format);
  return Read::block;
}

}  // namespace

bool read_visiload_chain(TurboBody& body) {
  bool any = false;
  while (true) {
    Read r = read_block(body);
    if (r == Read::not_one) return any;
    any = true;
    if (r == Read::header_error || body.in.cut_off()) return true;
    // The next block's pilot and sync, if it has them, or its header right away.
    body.in.use(&body.in.classes(), body.format.order, body.format.lead_bits);
    body.next_pilot(0x00, 1, kChainReach);
  }
}

}  // namespace dubrec
