// Action Replay backups: an 8-byte header at one rate, then the data at the rate the header
// names, with no check byte after it (the XOR is in the header).
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint32_t kBasicStart = 0x0801;
constexpr uint8_t kTurboRate = 0xD0, kSuperturboRate = 0x11;  // low bytes of the timer constant

// The data lengths of a backup saved at the faster rate.
constexpr TurboFormat kSuperturbo{.name = "Action Replay",
                                  .order = BitOrder::lsb_first,
                                  .threshold_cycles = 0x0111,
                                  .zero_units = 0x13,
                                  .one_units = 0x2B};

}  // namespace

// [$10000 - size, high byte first][start, high byte first][XOR of the data][unused]
// [rate][unused]
bool read_action_replay(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[8];
  if (!in.bytes(h)) return false;
  if (in.read_errors() > 0) {
    b.problem = "header does not read";
    body.keep(std::move(b));
    return true;
  }
  uint32_t size = (0x10000 - uint32_t(h[0] << 8 | h[1])) & 0xFFFF;
  uint32_t start = uint32_t(h[2] << 8 | h[3]);
  uint8_t rate = h[6];
  // The cartridge saves a frozen program from the start of BASIC, at one of its two rates.
  if (start != kBasicStart || size == 0 || start + size > 0x10000) return false;
  if (rate != kTurboRate && rate != kSuperturboRate) return false;
  b.kind = rate == kTurboRate ? "Turbo" : "Superturbo";
  b.start = start;
  b.end = start + size;
  b.size = size;
  const TurboClasses* header_classes = &in.classes();
  TurboClasses fast;
  if (rate == kSuperturboRate) {
    fast.set(kSuperturbo, body.scale());
    in.use(&fast, in.order(), in.lead_bits());
  }
  uint8_t x = 0;
  if (in.each_byte(size, [&x](uint8_t v) { x ^= v; }))
    b.checksum = x == h[4] ? ChecksumState::good : ChecksumState::wrong;
  in.use(header_classes, in.order(), in.lead_bits());
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
