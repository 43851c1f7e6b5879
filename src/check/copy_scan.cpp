#include "check/copy_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "check/class_table.h"

namespace dubrec {
namespace {

// This many short waves in a row are a pilot or a trailer, never data: in data every bit
// holds a medium wave.
constexpr size_t kTrailerRun = 16;
constexpr size_t kWavesPerByte = 20;
constexpr size_t kCountdownLength = 9;
// A copy is taken for one when at least this many countdown bytes read where they belong.
constexpr size_t kMinCountdownMatches = 3;

// The bit of a pair code: 0 or 1, or 0x80 for a pair that is no bit.
constexpr std::array<uint8_t, 16> kBitOfPair = [] {
  std::array<uint8_t, 16> t{};
  t.fill(0x80);
  t[kZeroPair] = 0;
  t[kOnePair] = 1;
  return t;
}();

// Reads the bytes of one copy from its first marker on.
class CopyReader {
 public:
  CopyReader(std::span<const uint64_t> waves, const ClassTable& cls, const RomFormatRules& rules,
             size_t pos, uint64_t cycles)
      : w_(waves),
        cls_(cls),
        end_pair_(rules.end_pair),
        marker_may_end_(rules.reads_by_count),
        pos_(pos),
        cycles_(cycles) {}

  // Read no more than this many bytes, countdown included: the ROM's count.
  void limit_to(size_t bytes) { limit_ = bytes; }

  // One byte, or the end of the copy: false once the copy has ended.
  bool step() {
    size_t n = w_.size();
    if (bytes_.size() >= limit_) return note_end();
    if (pos_ + 2 > n) return stop_at(n, cycles_ + rest_cycles(pos_, n));
    uint8_t pair = pair_at(pos_);
    if (pair == kMarkerPair) {
      if (marker_may_end_ && trailer_at(pos_ + 2)) return take_end(CopyEnd::marker);
      if (pos_ + kWavesPerByte > n) return broken(pos_, pos_ + 1);
      return read_byte();
    }
    if (pair == end_pair_) return take_end(CopyEnd::end_mark);
    return broken(pos_, pos_ + 1);
  }

  size_t pos() const { return pos_; }
  uint64_t cycles() const { return cycles_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const std::vector<uint32_t>& bad() const { return bad_; }
  uint32_t read_errors() const { return read_errors_; }
  uint64_t first_error_cycles() const { return first_error_cycles_; }
  CopyEnd end() const { return end_; }
  const ClassSums& sums() const { return sums_; }

 private:
  uint8_t pair_at(size_t i) const { return pair_code(cls_(w_[i]), cls_(w_[i + 1])); }

  // A trailer's worth of short waves from `i` on.
  bool trailer_at(size_t i) const {
    if (i + kTrailerRun > w_.size()) return false;
    for (size_t k = i; k < i + kTrailerRun; ++k)
      if (cls_(w_[k]) != kShort) return false;
    return true;
  }

  // The two waves of an end form belong to the copy.
  bool take_end(CopyEnd form) {
    sums_.add(cls_(w_[pos_]), w_[pos_]);
    sums_.add(cls_(w_[pos_ + 1]), w_[pos_ + 1]);
    cycles_ += w_[pos_] + w_[pos_ + 1];
    pos_ += 2;
    end_ = form;
    return false;
  }

  // After the last byte the ROM reads: what follows is only looked at.
  bool note_end() {
    if (pos_ + 2 <= w_.size()) {
      uint8_t pair = pair_at(pos_);
      if (pair == end_pair_) return take_end(CopyEnd::end_mark);
      if (pair == kMarkerPair && marker_may_end_ && trailer_at(pos_ + 2))
        return take_end(CopyEnd::marker);
    }
    return false;
  }

  uint64_t rest_cycles(size_t from, size_t to) const {
    uint64_t c = 0;
    for (size_t i = from; i < to; ++i)
      c += w_[i];
    return c;
  }

  // The common case, a marker and nine bit pairs, in short loops without a branch per
  // wave. The sums of the medium waves follow from those of all and of the short and long
  // ones; in a bit pair the short wave is the second one for a 1.
  bool read_byte() {
    const uint64_t* b = w_.data() + pos_;
    uint64_t cycles = 0, over = 0;
    for (size_t i = 0; i < kWavesPerByte; ++i) {
      cycles += b[i];
      over |= b[i];
    }
    // A pause among the waves: beyond the table, so the careful way.
    if (over >= ClassTable::kUnits * 8)
      return broken(pos_, pos_ + 1 + (pair_at(pos_) == kMarkerPair));
    uint32_t u[kWavesPerByte];
    for (size_t i = 0; i < kWavesPerByte; ++i)
      u[i] = uint32_t(b[i] >> 3);
    uint32_t all = 0, all_sq = 0;
    for (size_t i = 0; i < kWavesPerByte; ++i) {
      all += u[i];
      all_sq += u[i] * u[i];
    }
    const uint8_t* t = cls_.data();
    uint32_t value = 0, faults = 0, s_sum = 0, s_sq = 0;
    for (size_t k = 0; k < 9; ++k) {
      uint32_t bit = kBitOfPair[t[u[2 + 2 * k]] * 4 + t[u[3 + 2 * k]]];
      faults |= bit;
      value |= (bit & 1) << k;
      uint32_t s = u[2 + 2 * k + (bit & 1)];
      s_sum += s;
      s_sq += s * s;
    }
    if (faults & 0x80) {
      size_t k = 0;
      while (kBitOfPair[pair_at(pos_ + 2 + 2 * k)] != 0x80)
        ++k;
      return broken(pos_, pos_ + 2 + 2 * k);
    }
    uint32_t l = u[0];
    sums_.count[kShort] += 9;
    sums_.sum[kShort] += s_sum;
    sums_.squares[kShort] += s_sq;
    sums_.count[kMedium] += 10;
    sums_.sum[kMedium] += all - s_sum - l;
    sums_.squares[kMedium] += all_sq - s_sq - l * l;
    ++sums_.count[kLong];
    sums_.sum[kLong] += l;
    sums_.squares[kLong] += l * l;
    // Odd parity over the eight bits and the check bit.
    if ((std::popcount(value) & 1) == 0) mark_bad(cycles_);
    bytes_.push_back(uint8_t(value));
    cycles_ += cycles;
    pos_ += kWavesPerByte;
    return true;
  }

  void mark_bad(uint64_t at_cycles) {
    if (bad_.empty()) first_error_cycles_ = at_cycles;
    bad_.push_back(uint32_t(bytes_.size()));
  }

  // The byte starting at `start` does not read from `from` on. Looks for the next marker
  // from there; the bytes in between count as lost, one per 20 waves and at least one. A
  // run of short waves (a trailer or the next pilot) or the end of the tape ends the copy.
  bool broken(size_t start, size_t from) {
    size_t n = w_.size();
    uint64_t c = cycles_;
    size_t shorts = 0;
    uint64_t short_cycles = 0;
    size_t j = start;
    bool marker = false;
    for (; j < n; ++j) {
      WaveClass k = cls_(w_[j]);
      if (j >= from) {
        if (k == kLong) {
          marker = true;
          break;
        }
        if (k == kShort) {
          ++shorts;
          short_cycles += w_[j];
          if (shorts >= kTrailerRun) break;
        } else {
          shorts = 0;
          short_cycles = 0;
        }
      }
      if (k == kMisfit) ++read_errors_;
      sums_.add(k, w_[j]);
      c += w_[j];
    }
    size_t end = j;
    if (!marker && j < n) {  // stopped by a run of shorts: the copy ends where it starts
      end = j + 1 - shorts;
      c = c + w_[j] - short_cycles;
      // Those shorts were counted as the copy's; they belong to what follows.
      for (size_t i = end; i < j; ++i) {
        uint64_t u = w_[i] >> 3;
        --sums_.count[kShort];
        sums_.sum[kShort] -= u;
        sums_.squares[kShort] -= u * u;
      }
    }
    size_t lost = std::max<size_t>(1, (end - start + kWavesPerByte / 2) / kWavesPerByte);
    lost = std::min(lost, limit_ - bytes_.size());  // those after the count are none of its
    for (size_t i = 0; i < lost; ++i) {
      mark_bad(cycles_);
      bytes_.push_back(0);
    }
    if (marker) {
      pos_ = j;
      cycles_ = c;
      return true;
    }
    return stop_at(end, c);
  }

  bool stop_at(size_t end, uint64_t cycles) {
    pos_ = end;
    cycles_ = cycles;
    return false;
  }

  std::span<const uint64_t> w_;
  const ClassTable& cls_;
  uint8_t end_pair_;
  bool marker_may_end_;
  size_t pos_;
  uint64_t cycles_;
  size_t limit_ = SIZE_MAX;
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> bad_;  // ascending indices into bytes_
  uint32_t read_errors_ = 0;
  uint64_t first_error_cycles_ = 0;
  CopyEnd end_ = CopyEnd::none;
  ClassSums sums_;
};

bool is_bad(const std::vector<uint32_t>& bad, size_t index) {
  return std::binary_search(bad.begin(), bad.end(), uint32_t(index));
}

struct Countdown {
  size_t length = 0;  // bytes before the payload
  size_t matches = 0;
  CopyKind kind = CopyKind::first;
};

// The countdown runs 9..1 in the low 7 bits, bit 7 set before a first copy. The first byte
// that reads as a countdown byte fixes where it ends, so that a countdown that lost its
// first bytes (or has unread ones) still ends where it should.
std::optional<Countdown> find_countdown(const std::vector<uint8_t>& bytes,
                                        const std::vector<uint32_t>& bad) {
  size_t limit = std::min(bytes.size(), kCountdownLength);
  for (size_t k = 0; k < limit; ++k) {
    unsigned low = bytes[k] & 0x7F;
    if (is_bad(bad, k) || low < 1 || k + low > kCountdownLength) continue;
    Countdown cd;
    cd.length = k + low;
    size_t firsts = 0;
    for (size_t j = k; j < std::min(cd.length, bytes.size()); ++j) {
      if (is_bad(bad, j) || (bytes[j] & 0x7F) != cd.length - j) continue;
      ++cd.matches;
      firsts += bytes[j] >> 7;
    }
    if (cd.matches < std::min(kMinCountdownMatches, cd.length)) return std::nullopt;
    cd.kind = 2 * firsts >= cd.matches ? CopyKind::first : CopyKind::repeat;
    return cd;
  }
  return std::nullopt;
}

RomCopy make_copy(const CopyReader& r, const Countdown& cd) {
  RomCopy c;
  c.kind = cd.kind;
  c.end_wave = r.pos();
  c.end_cycles = r.cycles();
  c.end = r.end();
  // Without a count, the copy ends where its format says.
  c.complete = c.end != CopyEnd::none;
  c.read_errors = r.read_errors();
  c.bad_bytes = uint32_t(r.bad().size());
  c.first_error_cycles = r.first_error_cycles();
  const std::vector<uint8_t>& bytes = r.bytes();
  bool countdown_read = true;
  for (uint32_t b : r.bad()) {
    if (b < cd.length)
      countdown_read = false;
    else
      c.bad_positions.push_back(uint32_t(b - cd.length));
  }
  c.countdown_ok = cd.length == kCountdownLength && countdown_read && cd.matches == cd.length;
  if (bytes.size() > cd.length) {
    c.payload.assign(bytes.begin() + long(cd.length), bytes.end() - 1);
    c.checksum = bytes.back();
    uint8_t x = 0;
    for (uint8_t b : c.payload)
      x ^= b;
    c.checksum_ok = c.bad_positions.empty() && x == c.checksum;
  }
  return c;
}

// A copy from its first marker at `pos`, with the classes of `table`; with a `count`, as
// many bytes as the TED ROM reads. nullopt when no countdown starts there.
std::optional<RomCopy> read_copy_with(std::span<const uint64_t> waves, const ClassTable& table,
                                      const RomFormatRules& rules, size_t pos, uint64_t cycles,
                                      std::optional<size_t> count, ClassSums* sums = nullptr) {
  if (pos + 1 >= waves.size() || pair_code(table(waves[pos]), table(waves[pos + 1])) != kMarkerPair)
    return std::nullopt;
  CopyReader r(waves, table, rules, pos, cycles);
  while (r.bytes().size() < kCountdownLength && r.step()) {
  }
  std::optional<Countdown> cd = find_countdown(r.bytes(), r.bad());
  if (!cd) return std::nullopt;
  // The countdown, the payload and the checksum.
  if (count) r.limit_to(cd->length + *count + 1);
  while (r.step()) {
  }
  RomCopy copy = make_copy(r, *cd);
  copy.first_wave = pos;
  copy.start_cycles = cycles;
  if (count) copy.complete = r.bytes().size() == cd->length + *count + 1;
  if (sums) sums->add(r.sums());
  return copy;
}

// The pilot search looks at this many waves a step.
constexpr size_t kStep = 64;

// Whether each of kStep waves lies in [low, low + range), and their sum. Where the machine
// has AVX2, a copy of it for that (the compiler makes vector code of it there).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
uint64_t
pilot_flags(const uint64_t* w, uint64_t low, uint64_t range, uint8_t* flags) {
  uint64_t sum = 0;
  for (size_t k = 0; k < kStep; ++k) {
    flags[k] = uint8_t(w[k] - low < range);
    sum += w[k];
  }
  return sum;
}

// The flags (0 or 1 each) as bits, the first lowest.
uint64_t bits_of(const uint8_t* flags) {
  uint64_t m = 0;
  for (size_t g = 0; g < kStep / 8; ++g) {
    uint64_t eight;
    std::memcpy(&eight, flags + 8 * g, 8);
    m |= ((eight * 0x0102040810204080ull) >> 56) << (8 * g);
  }
  return m;
}

// A broken leader: pieces of at least this many short waves, with at most this many other
// waves between them, none of them a pause. A PC that looked away for a few milliseconds
// leaves one wave as long as the time it looked away (3 ms: about 2900 cycles, beyond what a
// TAP byte holds); the motor's stop between two blocks is a silence of a tenth of a second
// and more. 20 ms lies between them.
constexpr size_t kLeaderPiece = 8;
constexpr size_t kLeaderGap = 4;
constexpr uint64_t kLeaderPauseCycles = 20000;

class CopyScanner {
 public:
  CopyScanner(std::span<const uint64_t> waves, const RomFormatRules& rules, WholeUnits* units)
      : w_(waves), rules_(rules), units_(units) {
    // Before a pilot is measured, its waves are those within reach of the design length:
    // from 30 % short to halfway to the medium one.
    pilot_low_ = uint64_t(rules.short_cycles * 0.7);
    pilot_high_ = (rules.short_cycles + rules.medium_cycles) / 2;
  }

  CopyScan run() {
    size_t n = w_.size();
    size_t i = 0;
    uint64_t cycles = 0;
    while (i < n) {
      // A run of short waves counts right after a copy (its trailer), else only from
      // kMinPilotWaves on: find the next such run without a branch per wave.
      bool after_copy = !scan_.known.empty() && scan_.known.back().end == i;
      if (!after_copy || !in_pilot(w_[i])) {
        if (!skip_to_pilot(i, cycles)) break;
      }
      size_t run_start = i;
      uint64_t run_cycles = cycles, sum = 0, units = 0, squares = 0;
      while (i < n && in_pilot(w_[i])) {
        uint64_t u = w_[i] >> 3;
        sum += w_[i];
        units += u;
        squares += kUnitSquares[u];
        ++i;
      }
      cycles += sum;
      size_t length = i - run_start;
      ClassSums pilot;
      pilot.count[kShort] = length;
      pilot.sum[kShort] = units;
      pilot.squares[kShort] = squares;
      if (length >= kMinPilotWaves) {
        if (std::optional<RomCopy> copy = read_copy(i, cycles, double(sum) / double(length))) {
          copy->pilot_waves = length;
          copy->pilot_cycles = run_cycles;
          uint64_t leader_cycles = run_cycles;
          size_t leader = leader_start(run_start, leader_cycles);
          note_known(leader, leader_cycles, copy->end_wave, copy->end_cycles);
          scan_.sums.add(pilot);
          i = copy->end_wave;
          cycles = copy->end_cycles;
          // The turbo scan reads between the copies: their units are not needed.
          if (units_) units_->skip_to(i, cycles);
          scan_.copies.push_back(std::move(*copy));
          continue;
        }
      }
      // A trailer: the shorts right after a copy.
      if (!scan_.known.empty() && scan_.known.back().end == run_start) {
        note_known(run_start, run_cycles, i, cycles);
        scan_.sums.add(pilot);
      }
    }
    scan_.total_cycles = cycles;
    if (units_) units_->extend_to(n);
    return std::move(scan_);
  }

 private:
  bool in_pilot(uint64_t wave) const { return wave - pilot_low_ < pilot_high_ - pilot_low_; }

  // Where the leader before a pilot run that starts at `run_start` starts: a leader that
  // a blind spot or a worn stretch broke (a few waves of no class, or two merged into one)
  // is pieces of short waves with such gaps between them, and still the leader. It reaches
  // back over every piece of at least kLeaderPiece waves whose gap to the next holds at most
  // kLeaderGap waves of no class and no pause (short waves between them, too few for a
  // piece, neither count nor end it), up to the last known stretch. `cycles` is at `run_start` and
  // moves with the start.
  size_t leader_start(size_t run_start, uint64_t& cycles) const {
    size_t floor = scan_.known.empty() ? 0 : scan_.known.back().end;
    size_t begin = run_start, j = run_start, gap = 0;
    while (j > floor && gap <= kLeaderGap) {
      if (!in_pilot(w_[j - 1])) {
        if (w_[j - 1] >= kLeaderPauseCycles) break;
        --j;
        ++gap;
        continue;
      }
      size_t piece_end = j;
      while (j > floor && in_pilot(w_[j - 1]))
        --j;
      if (piece_end - j >= kLeaderPiece) {
        begin = j;
        gap = 0;
      }
    }
    for (size_t k = begin; k < run_start; ++k)
      cycles -= w_[k];
    return begin;
  }

  // Moves `i` (and `cycles`) to the start of the next run of at least kMinPilotWaves short
  // waves; false if there is none. 64 waves a step: `run` counts the short waves right
  // before the step; the run reaches its length in the step either from them, or inside.
  bool skip_to_pilot(size_t& i, uint64_t& cycles) const {
    static_assert(kMinPilotWaves == 32, "the run is found by five doublings");
    size_t n = w_.size(), run = 0;
    const uint64_t* w = w_.data();
    uint8_t flags[kStep];
    for (; i + kStep <= n; i += kStep) {
      uint64_t sum = pilot_flags(w + i, pilot_low_, pilot_high_ - pilot_low_, flags);
      // Those waves are in the cache now, and so are the copy's and the pilot's just read.
      if (units_) units_->extend_to(i + kStep);
      uint64_t m = bits_of(flags);
      if (run + size_t(std::countr_one(m)) >= kMinPilotWaves) return at_run_start(i, run, cycles);
      // Bit s set where waves s .. s + 31 are all short.
      uint64_t a = m & (m >> 1);
      a &= a >> 2;
      a &= a >> 4;
      a &= a >> 8;
      a &= a >> 16;
      if (a) {
        size_t s = size_t(std::countr_zero(a));
        for (size_t k = 0; k < s; ++k)
          cycles += w[i + k];
        i += s;
        return true;
      }
      run = m == ~uint64_t(0) ? run + kStep : size_t(std::countl_one(m));
      cycles += sum;
    }
    for (; i < n; ++i) {
      run = (run + 1) & (0 - size_t(in_pilot(w[i])));  // a mask, not a branch
      cycles += w[i];
      if (run == kMinPilotWaves) {
        ++i;
        return at_run_start(i, run, cycles);
      }
    }
    return false;
  }

  // The run of `run` short waves before wave `i` starts a pilot (`cycles` is at `i`).
  bool at_run_start(size_t& i, size_t run, uint64_t& cycles) const {
    for (size_t k = 1; k <= run; ++k)
      cycles -= w_[i - k];
    i -= run;
    return true;
  }

  std::optional<RomCopy> read_copy(size_t pos, uint64_t cycles, double pilot_short) {
    table_.set(limits_of(centres_for_short(rules_, pilot_short)));
    std::optional<RomCopy> copy =
        read_copy_with(w_, table_, rules_, pos, cycles, std::nullopt, &scan_.sums);
    if (copy) copy->pilot_short_cycles = pilot_short;
    return copy;
  }

  void note_known(size_t begin, uint64_t begin_cycles, size_t end, uint64_t end_cycles) {
    if (!scan_.known.empty() && scan_.known.back().end == begin) {
      scan_.known.back().end = end;
      scan_.known.back().end_cycles = end_cycles;
    } else {
      scan_.known.push_back({begin, end, begin_cycles, end_cycles});
    }
  }

  std::span<const uint64_t> w_;
  const RomFormatRules& rules_;
  uint64_t pilot_low_, pilot_high_;
  ClassTable table_;
  CopyScan scan_;
  WholeUnits* units_;
};

}  // namespace

CopyScan scan_copies(std::span<const uint64_t> waves, const RomFormatRules& rules,
                     WholeUnits* units) {
  return CopyScanner(waves, rules, units).run();
}

RomCopy read_counted_copy(std::span<const uint64_t> waves, const RomFormatRules& rules,
                          const RomCopy& scanned, size_t count) {
  ClassTable table;
  table.set(limits_of(centres_for_short(rules, scanned.pilot_short_cycles)));
  std::optional<RomCopy> c = read_copy_with(waves.first(scanned.end_wave), table, rules,
                                            scanned.first_wave, scanned.start_cycles, count);
  if (!c) return scanned;  // the same waves read the same way; never so
  c->pilot_waves = scanned.pilot_waves;
  c->pilot_cycles = scanned.pilot_cycles;
  c->pilot_short_cycles = scanned.pilot_short_cycles;
  return std::move(*c);
}

}  // namespace dubrec
