// Power Load: blocks without a header. Their addresses are immediates in the loader, which
// the ROM program carries; on tape come the data, more bytes that are not loaded, one XOR
// over all of them (the loader does not check it) and a trailer of bit 0.
#include <array>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint32_t kLoaderStart = 0xCE47;
// Where the loader's immediates for start and end stand in its ROM data block: low byte,
// high byte.
struct AddressPlaces {
  size_t start_low, start_high, end_low, end_high;
};
constexpr AddressPlaces kPlainLoader{1, 3, 9, 11};
// Two relatives, told by their first instructions.
constexpr std::array<uint8_t, 3> kLdyJmp{0xA0, 0x00, 0x4C};  // LDY #0, JMP
constexpr std::array<uint8_t, 3> kLdaSta{0xA9, 0x37, 0x85};  // LDA #$37, STA zp
constexpr AddressPlaces kLdyJmpLoader{7, 8, 0x1B, 0x1C};
constexpr size_t kLdyJmpAfterLdaSta = 0x10;
constexpr AddressPlaces kLdaStaLoader{0x17, 0x18, 0x2B, 0x2C};

// At most this many bytes that are not loaded between the data and the XOR.
constexpr size_t kMaxExtraBytes = 0x1D0;

bool starts_with(std::span<const uint8_t> d, size_t at, std::span<const uint8_t> code) {
  if (d.size() < at + code.size()) return false;
  for (size_t i = 0; i < code.size(); ++i)
    if (d[at + i] != code[i]) return false;
  return true;
}

std::optional<AddressPlaces> places_in(std::span<const uint8_t> h, std::span<const uint8_t> d) {
  if (h.size() >= 3 && uint32_t(h[1] | h[2] << 8) == kLoaderStart) return kPlainLoader;
  if (starts_with(d, 0, kLdyJmp)) return kLdyJmpLoader;
  if (starts_with(d, 0, kLdaSta) && starts_with(d, kLdyJmpAfterLdaSta, kLdyJmp))
    return kLdaStaLoader;
  return std::nullopt;
}

}  // namespace

bool read_power_load_boot(std::span<const uint8_t> h, std::span<const uint8_t> d,
                          TurboFormat& row) {
  std::optional<AddressPlaces> at = places_in(h, d);
  if (!at || d.size() <= std::max(at->start_high, at->end_high)) return false;
  uint32_t start = d[at->start_low] | d[at->start_high] << 8;
  uint32_t end = d[at->end_low] | d[at->end_high] << 8;
  if (end <= start) return false;
  row.block_start = start;
  row.block_end = end;
  return true;
}

// The XOR is the last byte that is not $00 before the trailer (whose bits read as $00
// bytes); an XOR of $00 is the trailer's first byte. Without the loader's addresses every
// byte before the XOR counts as data.
bool read_power_load(TurboBody& body) {
  // A Turbo Tape header's data block starts with the same countdown and its ID of 0.
  if (body.tape.open_header) return false;
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  bool addressed = body.format.block_end > body.format.block_start;
  size_t size = addressed ? body.format.block_end - body.format.block_start : 0;
  if (addressed) {
    b.start = body.format.block_start;
    b.end = body.format.block_end;
  }
  uint8_t x = 0;
  if (!in.each_byte(size, [&x](uint8_t v) { x ^= v; })) {
    b.size = size;
    body.keep(std::move(b));
    return true;
  }
  size_t most = kMaxExtraBytes + 1 + (addressed ? 0 : 0x10000);
  TurboReader ahead = in;
  std::optional<TurboReader> after_check;
  uint8_t before_check = 0, check = 0;
  size_t tail = 0, before = 0;
  for (std::optional<uint8_t> v; tail < most && (v = ahead.byte()); ++tail) {
    if (*v != 0 || !after_check) {
      after_check = ahead;
      before_check = x;
      check = *v;
      before = tail;
    }
    x ^= *v;
  }
  if (!after_check) {
    if (!addressed) return false;
    b.size = size;
    body.keep(std::move(b));
    return true;
  }
  b.size = addressed ? size : before;
  if (!addressed && b.size == 0) return false;
  in = *after_check;
  b.checksum = check == before_check ? ChecksumState::good : ChecksumState::wrong;
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
