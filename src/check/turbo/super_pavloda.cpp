// Super Pavloda (Melbourne House): three pulse lengths, S, M and L, each worth one or two
// bits by a state that the pulses switch. A file is a primary sub-block and the secondaries
// it counts, each after its own pilot of S pulses, one M and the sync $66 $1B; the loader
// starts each in the state the M leaves.
#include <cmath>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint8_t kSync[] = {0x66, 0x1B};
constexpr uint16_t kMinSecondaryPilot = 30;
// From the end of one sub-block to the end of the next one's pilot: a few stray pulses, a
// pause, and its pilot of about 40.
constexpr size_t kSecondaryReach = 1000;
constexpr size_t kPage = 256;
constexpr size_t kPrimaryFields = 6;

enum class Symbol : uint8_t { s, m, l };

// The tape's lengths of the three symbols, from the row and the pilot's speed.
struct Lengths {
  double s, m, l, s_m, m_l;
  Lengths(const TurboFormat& f, double scale)
      : s(f.zero_units * scale),
        m(f.one_units * scale),
        l(f.long_units * scale),
        s_m(f.threshold_cycles / 8.0 * scale),
        m_l(f.long_threshold_cycles / 8.0 * scale) {}
  Symbol of(double u) const { return u < s_m ? Symbol::s : u < m_l ? Symbol::m : Symbol::l; }
  bool fits(double u) const {
    Symbol c = of(u);
    double want = c == Symbol::s ? s : c == Symbol::m ? m : l;
    return std::abs(u - want) <= kToleranceUnits;
  }
};

// Bits from the symbols, through the reader: it moves past each pulse and counts a read
// error for a pulse of none of the three lengths (read as the symbol of its side).
class SymbolBits {
 public:
  SymbolBits(TurboReader& in, const Lengths& len) : in_(in), len_(len) {}

  // After a pilot's M: state 1, and the bytes start afresh.
  void restart() {
    state_ = 1;
    queued_ = 0;
  }

  int bit() {
    if (queued_ == 0 && !pulse()) return -1;
    --queued_;
    return (bits_ >> queued_) & 1;
  }

  std::optional<uint8_t> byte() {
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) {
      int b = bit();
      if (b < 0) return std::nullopt;
      v = v << 1 | unsigned(b);
    }
    return uint8_t(v);
  }

 private:
  // State 1: S = 1, M = 00 (to state 2), L = 01. State 2: S = 0, M = 1 (to 1), L = 00.
  bool pulse() {
    size_t at = in_.pos();
    if (at >= in_.end() || in_.tape()[at] == kPauseUnit) {
      in_.stop();
      return false;
    }
    double u = in_.tape()[at];
    if (!len_.fits(u)) in_.error_at(at);
    in_.skip(1);
    Symbol c = len_.of(u);
    if (state_ == 1) {
      if (c == Symbol::s) set(0b1, 1);
      if (c == Symbol::m) set(0b00, 2), state_ = 2;
      if (c == Symbol::l) set(0b01, 2);
    } else {
      if (c == Symbol::s) set(0b0, 1);
      if (c == Symbol::m) set(0b1, 1), state_ = 1;
      if (c == Symbol::l) set(0b00, 2);
    }
    return true;
  }
  void set(unsigned bits, int n) {
    bits_ = bits;
    queued_ = n;
  }

  TurboReader& in_;
  const Lengths& len_;
  int state_ = 1;
  unsigned bits_ = 0;
  int queued_ = 0;
};

bool read_sync(SymbolBits& bits) {
  for (uint8_t want : kSync)
    if (bits.byte() != want) return false;
  return true;
}

// The next secondary's pilot and M, within reach; the reader then is after the M.
bool find_secondary(TurboReader& in, const Lengths& len) {
  size_t stop = std::min(in.end(), in.pos() + kSecondaryReach);
  size_t run = 0;
  for (size_t i = in.pos(); i < stop; ++i) {
    double u = in.tape()[i];
    if (u != kPauseUnit && len.of(u) == Symbol::s && len.fits(u)) {
      ++run;
      continue;
    }
    if (run >= kMinSecondaryPilot && len.of(u) == Symbol::m && len.fits(u)) {
      in.skip(i + 1 - in.pos());
      return true;
    }
    run = 0;
  }
  return false;
}

// [block][sub-block][256 data][sum of all 258 + 258]: false if it is not the one wanted.
bool read_secondary(SymbolBits& bits, uint8_t block, size_t sub, bool& check_good) {
  std::optional<uint8_t> number = bits.byte(), index = bits.byte();
  if (number != block || index != uint8_t(sub)) return false;
  uint8_t sum = uint8_t(block + sub + 258);
  for (size_t i = 0; i < kPage; ++i) {
    std::optional<uint8_t> v = bits.byte();
    if (!v) return false;
    sum = uint8_t(sum + *v);
  }
  std::optional<uint8_t> check = bits.byte();
  if (!check) return false;
  check_good = *check == sum;
  return true;
}

// The pilot, sync and body of secondary `sub`; false (the reader anywhere) if not there.
bool read_next_secondary(TurboReader& in, const Lengths& len, SymbolBits& bits, uint8_t block,
                         size_t sub, bool& check_good) {
  if (!find_secondary(in, len)) return false;
  bits.restart();
  return read_sync(bits) && read_secondary(bits, block, sub, check_good);
}

}  // namespace

// The primary, after the sync: [block][0][load - offset LE][secondaries][offset][sum of the
// six + 6], then 256 - offset data bytes and their sum plus their count.
bool read_super_pavloda(TurboBody& body) {
  TurboReader& in = body.in;
  Lengths len(body.format, in.classes().scale());
  SymbolBits bits(in, len);
  if (!read_sync(bits)) return false;
  TurboBlock b = body.begin();
  uint8_t h[kPrimaryFields];
  uint8_t sum = kPrimaryFields;
  for (uint8_t& v : h) {
    std::optional<uint8_t> got = bits.byte();
    if (!got) return false;
    v = *got;
    sum = uint8_t(sum + v);
  }
  std::optional<uint8_t> header_check = bits.byte();
  if (!header_check || *header_check != sum || h[1] != 0 || in.read_errors() > 0) return false;
  uint8_t block = h[0];
  uint32_t base = h[2] | h[3] << 8;
  size_t secondaries = h[4];
  uint32_t offset = h[5];
  b.number = block;
  b.start = base + offset;
  b.end = base + uint32_t(kPage * (1 + secondaries));
  b.size = *b.end - *b.start;
  b.checksum = ChecksumState::good;
  size_t primary = kPage - offset;
  uint8_t data_sum = 0;
  for (size_t i = 0; i < primary; ++i) {
    std::optional<uint8_t> v = bits.byte();
    if (!v) break;
    data_sum = uint8_t(data_sum + *v + 1);
  }
  std::optional<uint8_t> check = in.cut_off() ? std::nullopt : bits.byte();
  if (!check) {
    body.keep(std::move(b));
    return true;
  }
  if (*check != data_sum) b.checksum = ChecksumState::wrong;
  b.units = 1;
  for (size_t sub = 1; sub <= secondaries; ++sub) {
    TurboReader before = in;
    bool good = false;
    if (!read_next_secondary(in, len, bits, block, sub, good)) {
      in = before;
      b.problem = "sub-blocks missing";
      break;
    }
    if (!good) b.checksum = ChecksumState::wrong;
    ++b.units;
  }
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
