// Cyberload (System 3): its first loader sits enciphered in the ROM header and sets the
// lengths, pilot byte and sync byte of the blocks after it. After one pilot: format 1, a
// chain of files whose bytes each carry a continuation bit, or format 2, one block with its
// addresses and data XORed; neither has a checksum. The code in a format 2 block sets the
// lengths, pilot and sync of what follows it with short pilots of their own, with or
// without pauses: format 3, the game's sub-blocks with a check byte each, or format 4, the
// multiload's named files.
#include <algorithm>
#include <bitset>
#include <vector>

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

// Format 3: [start LE][size, 0 = 256][check][flags][internal][run LE], then the data; the
// XOR of all of it is 0. Its pilots, and format 4's, are 6 to 11 bytes; those of formats 1
// and 2 about 128.
constexpr size_t kF3Header = 8;
constexpr uint16_t kF3MinPilot = 4;
constexpr size_t kF3MaxPilot = 40;
// From one sub-block's end to the next one's pilot: stray pulses, a pause, motor start.
constexpr size_t kF3Reach = 2000;
// Format 4, the multiload's files, in its first kind of header: [16 name][start LE][size LE]
// [XOR of these 20], then the data in pages of 256 (the last shorter), each followed by its
// XOR, then $00. (Its other kinds carry a timer constant the loader deciphers, and are left
// unread.)
constexpr size_t kF4Name = 16, kF4Header = kF4Name + 4;
constexpr size_t kPage = 256;

// The timer's lengths for a constant; false if it is none of the known sets.
bool set_lengths(uint16_t constant, TurboFormat& row) {
  auto units = unsigned(constant * kAnalyserUnitsPerCycle);
  for (const PulseSet& s : kPulseSets) {
    if (units <= s.above || units >= s.below) continue;
    row.threshold_cycles = constant;
    row.zero_units = s.zero_units;
    row.one_units = s.one_units;
    return true;
  }
  return false;
}

// Code, XORed with one key throughout: "LDA #lo STA $DC04 LDA #hi STA $DC05" sets the
// timer, "CMP #pilot BEQ .. CMP #sync BNE" waits for pilot and sync. A wildcard is -1.
constexpr int kSetTimer[] = {0xA9, -1, 0x8D, 0x04, 0xDC, 0xA9, -1, 0x8D, 0x05, 0xDC};
constexpr int kWaitSync[] = {0xC9, -1, 0xF0, -1, 0xC9, -1, 0xD0};

template <size_t N>
bool matches_at(const std::vector<uint8_t>& d, size_t i, const int (&code)[N], uint8_t key) {
  if (i + N > d.size()) return false;
  for (size_t k = 0; k < N; ++k)
    if (code[k] >= 0 && (d[i + k] ^ key) != code[k]) return false;
  return true;
}

// The values of what follows from a format 2 block's data: both pieces of code under one
// key. Each key is tried once, so that the search stays linear in the data.
bool read_chain_values(const std::vector<uint8_t>& d, const TurboFormat& f2, TurboFormat& f) {
  std::bitset<256> tried;
  for (size_t i = 0; i < d.size(); ++i) {
    uint8_t key = uint8_t(d[i] ^ kSetTimer[0]);
    if (tried[key] || !matches_at(d, i, kSetTimer, key)) continue;
    tried.set(key);
    for (size_t j = 0; j < d.size(); ++j) {
      if (!matches_at(d, j, kWaitSync, key)) continue;
      f = f2;
      if (!set_lengths(uint16_t((d[i + 6] ^ key) << 8 | (d[i + 1] ^ key)), f)) return false;
      f.pilot_byte = d[j + 1] ^ key;
      f.sync = {uint8_t(d[j + 5] ^ key)};
      return true;
    }
  }
  return false;
}

// Files of [offset][data bytes, each followed by a 1][one byte followed by a 0][a 1 if
// another file follows], each starting `offset` past the end of the one before; one more
// byte after the last.
bool read_f1_chain(TurboBody& body, TurboBlock b) {
  TurboReader& in = body.in;
  uint32_t start = (kChainBase + kFirstOffset) & 0xFFFF;
  while (true) {
    b.kind = "F1";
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
    b = body.begin("F1");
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

// One format 3 sub-block after its pilot and sync.
void read_f3_block(TurboBody& body, const PilotFound& p) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin("F3");
  b.pilot_wave = p.begin;
  b.pilot_cycles = in.tape().cycles_at(p.begin);
  b.speed = 1 / p.stretch;
  uint8_t h[kF3Header];
  if (!in.bytes(h)) {
    body.keep(std::move(b));
    return;
  }
  uint32_t start = h[0] | h[1] << 8;
  size_t size = h[2] ? h[2] : 256;
  uint8_t x = 0;
  for (uint8_t v : h)
    x ^= v;
  if (in.read_errors() == 0) {
    b.start = start;
    b.end = start + uint32_t(size);
  }
  b.size = size;
  in.each_byte(size, [&x](uint8_t v) { x ^= v; });
  if (!in.cut_off()) b.checksum = x == 0 ? ChecksumState::good : ChecksumState::wrong;
  body.keep(std::move(b));
}

// A format 4 header at `r`, with its check byte, read and its XOR holding; `r` after it.
bool read_f4_header(TurboReader& r, uint8_t (&h)[kF4Header + 1]) {
  if (!r.bytes(h) || r.read_errors() > 0) return false;
  uint8_t x = 0;
  for (uint8_t v : h)
    x ^= v;
  uint32_t start = h[kF4Name] | h[kF4Name + 1] << 8;
  size_t size = h[kF4Name + 2] | h[kF4Name + 3] << 8;
  return x == 0 && size > 0 && start + size <= 0x10000;
}

bool f4_holds(TurboReader r) {
  uint8_t h[kF4Header + 1];
  return read_f4_header(r, h);
}

// A format 4 file at the reader, whose header holds (f4_holds).
void read_f4_file(TurboBody& body, const PilotFound& p) {
  TurboReader& in = body.in;
  TurboReader ahead = in;
  uint8_t h[kF4Header + 1];
  read_f4_header(ahead, h);
  uint32_t start = h[kF4Name] | h[kF4Name + 1] << 8;
  size_t size = h[kF4Name + 2] | h[kF4Name + 3] << 8;
  TurboBlock b = body.begin("F4");
  in = ahead;
  b.pilot_wave = p.begin;
  b.pilot_cycles = in.tape().cycles_at(p.begin);
  b.speed = 1 / p.stretch;
  b.name.assign(h, h + kF4Name);
  b.start = start;
  b.end = start + uint32_t(size);
  b.size = size;
  b.checksum = ChecksumState::good;
  for (size_t left = size; left > 0;) {
    size_t page = std::min(left, kPage);
    uint8_t px = 0;
    if (!in.each_byte(page, [&px](uint8_t v) { px ^= v; })) break;
    left -= page;
    std::optional<uint8_t> check = in.byte();
    if (!check) break;
    if (*check != px) b.checksum = ChecksumState::wrong;
  }
  if (!in.cut_off()) {
    TurboReader end = in;
    if (end.byte() == 0x00) in = end;
  }
  body.keep(std::move(b));
}

// Whether a format 3 sub-block at the reader reads whole and XORs to 0.
bool f3_holds(TurboReader r) {
  uint8_t h[kF3Header];
  if (!r.bytes(h)) return false;
  uint8_t x = 0;
  for (uint8_t v : h)
    x ^= v;
  r.each_byte(h[2] ? h[2] : 256, [&x](uint8_t v) { x ^= v; });
  return !r.cut_off() && r.read_errors() == 0 && x == 0;
}

// The format 3 sub-blocks or format 4 files that follow, each found by its own pilot and
// sync with the values `f` from the code before them. Which of the two a chain holds, its
// first block says: format 4 where its header's XOR holds and a format 3 sub-block's does
// not, else format 3.
void read_chain_after_f2(TurboBody& body, const TurboFormat& f) {
  TurboReader& in = body.in;
  const TurboClasses* own = &in.classes();
  BitOrder order = in.order();
  TurboClasses nominal, classes;
  nominal.set(f, body.clock_ratio());
  PilotSearch search{in.tape(), in.end(), f, nominal, body.clock_ratio()};
  enum class Kind { unknown, f3, f4 } kind = Kind::unknown;
  // The reader moves only onto blocks that are taken: a pilot with another sync, a format 4
  // header that does not hold, are passed over, and a long pilot (format 1 or 2) ends the
  // chain where the scanner will find it.
  size_t from = in.pos(), stop = std::min(in.end(), in.pos() + kF3Reach);
  while (true) {
    std::optional<PilotFound> p = find_byte_pilot(search, from, stop, f.pilot_byte, kF3MinPilot);
    if (!p || p->count > kF3MaxPilot) break;
    classes.set(f, body.clock_ratio() * p->stretch);
    TurboReader r(in.tape(), in.end(), p->after);
    r.use(&classes, f.order, 0);
    from = p->after;
    if (!read_sync(r, f)) continue;
    if (kind == Kind::unknown) kind = !f3_holds(r) && f4_holds(r) ? Kind::f4 : Kind::f3;
    if (kind == Kind::f4 && !f4_holds(r)) continue;
    in = r;
    if (kind == Kind::f3)
      read_f3_block(body, *p);
    else
      read_f4_file(body, *p);
    from = in.pos();
    stop = std::min(in.end(), in.pos() + kF3Reach);
  }
  in.use(own, order, 0);
}

// [start LE][size LE] XORed with one key, the data XORed with another, then a $00. The start
// is on a page, so its low byte on tape is the key.
bool read_f2_block(TurboBody& body, TurboBlock b, uint8_t first) {
  TurboReader& in = body.in;
  b.kind = "F2";
  uint8_t h[3];
  if (!in.bytes(h) || in.read_errors() > 0) return false;
  uint8_t key = first;
  uint32_t start = uint32_t(h[0] ^ key) << 8;
  uint32_t size = uint32_t(h[1] ^ key) | uint32_t(h[2] ^ key) << 8;
  if (size == 0 || start + size > 0x10000) return false;
  b.start = start;
  b.end = start + size;
  b.size = size;
  std::vector<uint8_t> data;
  data.reserve(size);
  in.each_byte(size, [&data](uint8_t v) { data.push_back(v); });
  if (!in.cut_off()) {
    TurboReader ahead = in;
    if (ahead.byte() == 0x00) in = ahead;
  }
  bool whole = !in.cut_off() && in.read_errors() == 0;
  body.keep(std::move(b));
  TurboFormat next;
  if (whole && read_chain_values(data, body.format, next)) read_chain_after_f2(body, next);
  return true;
}

}  // namespace

bool read_cyberload_boot(std::span<const uint8_t> h, TurboFormat& row) {
  if (h.size() <= kCipherLast) return false;
  uint8_t plain[kCipherLast + 1] = {};
  uint8_t a = kCipherSeed;
  for (size_t i = kCipherLast; i >= kCipherFirst; --i) {
    a ^= h[i];
    plain[i] = a;
  }
  if (!set_lengths(uint16_t(plain[kThresholdHigh] << 8 | plain[kThresholdLow]), row)) return false;
  row.pilot = Pilot::byte;
  row.pilot_byte = plain[kPilotByte];
  row.sync = {plain[kSyncByte]};
  return true;
}

bool read_cyberload(TurboBody& body) {
  TurboBlock b = body.begin();
  std::optional<uint8_t> first = body.in.byte();
  if (!first) return false;
  return *first == kFirstOffset ? read_f1_chain(body, std::move(b))
                                : read_f2_block(body, std::move(b), *first);
}

}  // namespace dubrec
