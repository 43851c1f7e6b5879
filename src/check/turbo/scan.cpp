#include "check/turbo/scan.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstring>

namespace dubrec {

bool read_sync(TurboReader& in, const TurboFormat& f) {
  for (uint8_t want : f.sync.view()) {
    std::optional<uint8_t> got = in.byte();
    if (!got || *got != want) return false;
  }
  return true;
}

TurboBlock TurboBody::begin(const char* kind) {
  TurboBlock b = next_;
  b.kind = kind;
  b.first_wave = in.pos();
  b.start_cycles = in.cycles();
  // The blocks that follow without a pilot of their own start where they start.
  next_.pilot_wave = in.pos();
  next_.pilot_cycles = b.start_cycles;
  in.clear_errors();
  return b;
}

void TurboBody::xor_data(TurboBlock& b, bool with_check) {
  uint8_t x = 0;
  in.each_byte(b.size, [&x](uint8_t v) { x ^= v; });
  if (in.cut_off() || !with_check) return;
  std::optional<uint8_t> check = in.byte();
  if (check) b.checksum = *check == x ? ChecksumState::good : ChecksumState::wrong;
}

void TurboBody::keep(TurboBlock b) {
  b.end_wave = in.pos();
  b.end_cycles = in.cycles();
  b.read_errors = in.read_errors();
  b.first_error_cycles = in.first_error_cycles();
  b.cut_off = b.cut_off || in.cut_off();
  next_.pilot_wave = b.end_wave;
  next_.pilot_cycles = b.end_cycles;
  blocks.push_back(std::move(b));
}

bool TurboBody::addresses_data_check() {
  TurboBlock b = begin();
  uint8_t h[4];
  if (!in.bytes(h)) {
    keep(std::move(b));
    return true;
  }
  uint32_t start = h[0] | h[1] << 8;
  uint32_t end = h[2] | h[3] << 8;
  if (end == 0 && !format.end_inclusive) end = 0x10000;  // the loader runs on to $FFFF
  if (format.end_inclusive) ++end;
  if (in.read_errors() > 0) {
    // Where the data ends is not known: the block ends with its header.
    b.problem = "header does not read";
    keep(std::move(b));
    return true;
  }
  if (end <= start) return false;
  b.start = start;
  b.end = end;
  b.size = end - start;
  xor_data(b, format.checksum == Checksum::xor_data);
  keep(std::move(b));
  return true;
}

bool TurboBody::next_pilot(uint8_t byte, uint16_t min, size_t reach) {
  size_t stop = std::min(in.end(), in.pos() + reach);
  std::optional<PilotFound> p = find_byte_pilot(search_, in.pos(), stop, byte, min);
  if (!p) return false;
  TurboClasses saved = classes_;
  classes_.set(format, search_.clock_ratio * p->stretch);
  TurboReader r(in.tape(), in.end(), p->after);
  r.use(&classes_, format.order, format.lead_bits);
  if (!read_sync(r, format)) {
    classes_ = saved;
    return false;
  }
  in = r;
  next_.pilot_wave = p->begin;
  next_.pilot_cycles = in.tape().cycles_at(p->begin);
  next_.speed = 1 / p->stretch;
  return true;
}

std::optional<uint8_t> TurboBody::byte_after_next_pilot(uint8_t byte, uint16_t min,
                                                        size_t reach) const {
  size_t stop = std::min(in.end(), in.pos() + reach);
  std::optional<PilotFound> p = find_byte_pilot(search_, in.pos(), stop, byte, min);
  if (!p) return std::nullopt;
  TurboClasses classes;
  classes.set(format, search_.clock_ratio * p->stretch);
  TurboReader r(in.tape(), in.end(), p->after);
  r.use(&classes, format.order, format.lead_bits);
  if (!read_sync(r, format)) return std::nullopt;
  return r.byte();
}

bool TurboBody::ends_within(size_t strays) const {
  TurboReader ahead = in;
  for (size_t i = 0; i <= strays; ++i)
    if (ahead.bit() < 0) return true;
  return false;
}

namespace {

// The pulses at the start of a repeating stretch that tell which formats' pilots it may be.
constexpr size_t kLengthSample = 256;

// A few stray pulses after a block, then a run of one bit's pulses: its trailer.
constexpr size_t kTrailerStrays = 16;
constexpr size_t kMinTrailer = 8;

class TurboScanner {
 public:
  TurboScanner(const TapeUnits& tape, uint32_t clock_hz)
      : t_(tape), ratio_(clock_hz ? clock_hz / kTurboClockHz : 1) {}

  void scan(const WaveRange& range) {
    end_ = std::min(range.end, t_.size());
    tape_ = {};
    tape_.formats.assign(turbo_formats().begin(), turbo_formats().end());
    for (TurboFormat& f : tape_.formats) {
      if (f.boot && !range.boot.empty()) f.boot(range.boot, f);
      if (f.program_boot && !range.boot.empty() && !range.boot_data.empty())
        f.program_boot(range.boot, range.boot_data, f);
    }
    nominal_.resize(tape_.formats.size());
    walked_.assign(tape_.formats.size(), 0);
    for (size_t f = 0; f < tape_.formats.size(); ++f)
      nominal_[f].set(tape_.formats[f], ratio_);
    trailer_.reset();
    short_.emplace(t_, end_, tape_.formats, nominal_, ratio_);
    size_t pos = range.begin;
    if (pos < end_) t_.start_at(pos, range.begin_cycles);
    stretch_.reset();
    while (pos < end_) {
      std::optional<PeriodicStretch> s = next_stretch(pos);
      // A short pilot may stand before the stretch, or in one that no row reads (a leader
      // of other pulses that runs into it).
      std::optional<size_t> after = read_short_pilots(pos, s ? s->start : end_);
      if (!after && s) after = read_blocks(*s);
      if (!after && s) after = read_short_pilots(s->start, s->stop);
      if (after) {
        pos = *after;
        continue;
      }
      if (!s) break;
      claim_trailer(s->stop);
      pos = s->stop;
    }
    claim_trailer(end_);
    close_open_header();
  }

  TurboScan take() { return std::move(out_); }

 private:
  // Tries every format on the stretch, in the table's order; the first that reads a block
  // there has it. Returns where its blocks end.
  std::optional<size_t> read_blocks(const PeriodicStretch& s) {
    std::bitset<256> lengths = lengths_at(s);
    for (size_t f = 0; f < tape_.formats.size(); ++f) {
      TurboFormat& format = tape_.formats[f];
      if (format.pilot == Pilot::from_boot) continue;  // no boot has said what it is
      if (!could_be_pilot(format, lengths)) continue;
      PilotSearch search{t_, end_, format, nominal_[f], ratio_};
      // A bit pilot's walk from anywhere in a run it has walked ends as that one did.
      size_t& walked = walked_[f];
      for (size_t from = std::max(s.start, walked); from < s.stop;) {
        std::optional<PilotFound> p =
            format.pilot == Pilot::byte
                ? find_byte_pilot(search, from, s.stop, format.pilot_byte, format.min_pilot)
                : find_bit_pilot(search, from, s.stop, format.min_pilot, walked);
        if (!p) break;
        PilotFound kin_pilot = *p;
        size_t kin = nearest_kin(f, kin_pilot);
        if (kin != f) {
          PilotSearch kin_search{t_, end_, tape_.formats[kin], nominal_[kin], ratio_};
          if (read_body(kin, kin_search, kin_pilot)) return last_end_;
        }
        if (read_body(f, search, *p)) return last_end_;
        from = p->after;
      }
    }
    return std::nullopt;
  }

  // The first periodic stretch from `pos` on. Blocks that follow one another without a
  // stretch (each after a short pilot) would search the same tape for it again and again:
  // a stretch found from before `pos` that starts at or after it is the one.
  std::optional<PeriodicStretch> next_stretch(size_t pos) {
    if (!stretch_ || pos < stretch_->from || (stretch_->found && stretch_->found->start < pos))
      stretch_ = Stretch{pos, next_periodic(t_, end_, pos)};
    return stretch_->found;
  }

  // The first block in [from, stop) of a format whose pilot is too short for a stretch to
  // show it: of the pilots found, the earliest is tried first, so that a block is not
  // skipped for a later one of another format. Returns where its blocks end.
  std::optional<size_t> read_short_pilots(size_t from, size_t stop) {
    while (std::optional<ShortCandidate> c = short_->earliest(from, stop)) {
      PilotSearch search{t_, end_, tape_.formats[c->row], nominal_[c->row], ratio_};
      if (read_body(c->row, search, c->pilot)) return last_end_;
      short_->reject(*c);
    }
    return std::nullopt;
  }

  // Rows of one layout under other names that differ only in their timing: the machine that
  // wrote the blocks. (Rows of one name, as Visiload's sets of lengths, are the boot's
  // choice, in the table's order.)
  static bool same_layout(const TurboFormat& a, const TurboFormat& b) {
    std::span<const uint8_t> sa = a.sync.view(), sb = b.sync.view();
    return std::strcmp(a.name, b.name) != 0 && a.body == b.body && a.boot == b.boot &&
           a.pilot == b.pilot && a.pilot_byte == b.pilot_byte && a.order == b.order &&
           a.lead_bits == b.lead_bits && a.checksum == b.checksum &&
           a.end_inclusive == b.end_inclusive &&
           std::equal(sa.begin(), sa.end(), sb.begin(), sb.end());
  }

  // A pilot's mean pulse as a row writes it: its bits' lengths, as often as they come.
  static double pilot_units(const TurboFormat& f) {
    if (f.pilot == Pilot::bit_zero) return f.zero_units;
    if (f.pilot == Pilot::bit_one) return f.one_units;
    double all = 8 + f.lead_bits, ones = std::popcount(f.pilot_byte) + f.lead_bits;
    return (ones * f.one_units + (all - ones) * f.zero_units) / all;
  }

  // Of the rows of row f's layout, the one whose lengths the pilot `p` found for f fits
  // best, its stretch set to that row's: a C16's or a VIC-20's Turbo Tape is told from the
  // C64's by the pulses, not by the order of the table.
  size_t nearest_kin(size_t f, PilotFound& p) const {
    const TurboFormat& row = tape_.formats[f];
    size_t best = f;
    double best_stretch = p.stretch;
    for (size_t g = 0; g < tape_.formats.size(); ++g) {
      const TurboFormat& kin = tape_.formats[g];
      if (g == f || kin.pilot == Pilot::from_boot || !same_layout(row, kin)) continue;
      double stretch = p.stretch * pilot_units(row) / pilot_units(kin);
      if (std::abs(stretch - 1) > kTurboSpeedLimit) continue;
      if (std::abs(std::log(stretch)) < std::abs(std::log(best_stretch))) {
        best = g;
        best_stretch = stretch;
      }
    }
    p.stretch = best_stretch;
    return best;
  }

  // The pulse lengths at the start of a stretch: a format whose pilot has pulses of none of
  // them (or, for a pilot byte of both bits, of only one bit) need not look there.
  std::bitset<256> lengths_at(const PeriodicStretch& s) const {
    std::bitset<256> seen;
    for (size_t i = s.start; i < std::min(s.stop, s.start + kLengthSample); ++i)
      seen.set(t_[i]);
    return seen;
  }

  bool has_length_near(const std::bitset<256>& seen, double units) const {
    double at = units * ratio_;
    size_t low = size_t(at * 0.75), high = std::min<size_t>(255, size_t(at * 1.25));
    for (size_t u = low; u <= high; ++u)
      if (seen[u]) return true;
    return false;
  }

  bool could_be_pilot(const TurboFormat& f, const std::bitset<256>& seen) const {
    bool zero = has_length_near(seen, f.zero_units), one = has_length_near(seen, f.one_units);
    switch (f.pilot) {
      case Pilot::bit_zero:
        return zero;
      case Pilot::bit_one:
        return one;
      case Pilot::byte:
      case Pilot::from_boot:
        break;
    }
    bool has_one = f.lead_bits > 0 || f.pilot_byte != 0x00;
    bool has_zero = f.pilot_byte != 0xFF;
    return (zero || !has_zero) && (one || !has_one);
  }

  bool read_body(size_t f, const PilotSearch& search, const PilotFound& p) {
    TurboFormat& format = tape_.formats[f];
    TurboClasses classes;
    classes.set(format, ratio_ * p.stretch);
    TurboReader in(t_, end_, p.after);
    in.use(&classes, format.order, format.lead_bits);
    if (format.pilot != Pilot::byte && !format.pilot_ends_in_byte) {
      int sync_bit = in.bit();
      if (sync_bit < 0 || sync_bit == (format.pilot == Pilot::bit_one)) return false;
    }
    if (!read_sync(in, format)) return false;
    TurboBlock pilot;
    pilot.format = &turbo_formats()[f];
    pilot.speed = 1 / p.stretch;
    pilot.pilot_wave = p.begin;
    pilot.pilot_cycles = t_.cycles_at(p.begin);
    // The last block's trailer ends before this pilot, whatever follows: taken now, while it
    // is near.
    claim_trailer(p.begin);
    size_t kept = out_.blocks.size();
    TurboTapeState before = tape_;
    TurboBody body(in, format, tape_, out_.blocks, pilot, classes, search);
    bool ok = format.body ? format.body(body) : body.addresses_data_check();
    if (ok) drop_unconfirmed(kept);
    if (!ok || out_.blocks.size() == kept) {
      out_.blocks.resize(kept);
      // In place: the caller holds a reference to the row.
      std::copy(before.formats.begin(), before.formats.end(), tape_.formats.begin());
      tape_.open_header = before.open_header;
      tape_.chain_blocks = before.chain_blocks;
      return false;
    }
    // The blocks name the table's row: the tape's copy of it may change.
    for (size_t b = kept; b < out_.blocks.size(); ++b)
      out_.blocks[b].format = &turbo_formats()[f];
    note_known(p.begin, pilot.pilot_cycles, in.pos(), in.cycles());
    last_end_ = in.pos();
    trailer_ = Trailer{last_end_, in.cycles(), format.zero_units * ratio_ * p.stretch,
                       format.one_units * ratio_ * p.stretch};
    return true;
  }

  // A pilot and a sync are not yet a format: its header must parse and give a block of
  // more than zero bytes. What does not is left to the unknown stretches, where the check
  // says it was not checked, rather than counted as a bad block of a format that a look-alike
  // of another (one the table does not know) set off.
  static bool confirmed(const TurboBlock& b) { return b.size > 0 || b.units > 0; }

  // Of the blocks from `kept` on; the header still open keeps its place among them.
  void drop_unconfirmed(size_t kept) {
    std::vector<TurboBlock>& blocks = out_.blocks;
    std::optional<size_t>& open = tape_.open_header;
    size_t to = kept;
    for (size_t from = kept; from < blocks.size(); ++from) {
      if (!confirmed(blocks[from])) {
        if (open == from) open.reset();
        continue;
      }
      if (open == from) open = to;
      if (to != from) blocks[to] = std::move(blocks[from]);
      ++to;
    }
    blocks.resize(to);
  }

  // What follows the last block: a trailer of one bit, unless a block starts in it.
  struct Trailer {
    size_t from;
    uint64_t from_cycles;
    double zero_units, one_units;
  };

  // Claims the trailer after the last block, up to `limit` at most.
  void claim_trailer(size_t limit) {
    if (!trailer_) return;
    Trailer t = *trailer_;
    trailer_.reset();
    size_t stop = std::min(limit, end_);
    for (size_t i = t.from; i <= t.from + kTrailerStrays && i < stop; ++i) {
      for (double units : {t.zero_units, t.one_units}) {
        auto near = [units](uint8_t u) { return u >= units * 0.75 && u <= units * 1.25; };
        size_t j = i;
        while (j < stop && near(t_[j]))
          ++j;
        if (j - i >= kMinTrailer) {
          note_known(t.from, t.from_cycles, j, t_.cycles_at(j));
          return;
        }
      }
    }
  }

  // A Turbo Tape header whose data never came.
  void close_open_header() {
    if (tape_.open_header) out_.blocks[*tape_.open_header].problem = "data missing";
    tape_.open_header.reset();
  }

  void note_known(size_t begin, uint64_t begin_cycles, size_t end, uint64_t end_cycles) {
    std::vector<KnownStretch>& k = out_.known;
    if (!k.empty() && k.back().end >= begin) {
      if (end > k.back().end) {
        k.back().end = end;
        k.back().end_cycles = end_cycles;
      }
    } else {
      k.push_back({begin, end, begin_cycles, end_cycles});
    }
  }

  const TapeUnits& t_;
  double ratio_;
  size_t end_ = 0;
  TurboTapeState tape_;
  std::vector<TurboClasses> nominal_;
  std::vector<size_t> walked_;        // by row: where its last bit-pilot walk ended
  std::optional<ShortPilots> short_;  // for the range being scanned
  struct Stretch {
    size_t from;
    std::optional<PeriodicStretch> found;
  };
  std::optional<Stretch> stretch_;  // the last one looked for
  std::optional<Trailer> trailer_;
  size_t last_end_ = 0;
  TurboScan out_;
};

}  // namespace

TurboScan scan_turbo(const TapeUnits& tape, uint32_t clock_hz, std::span<const WaveRange> ranges) {
  TurboScanner s(tape, clock_hz);
  for (const WaveRange& r : ranges)
    s.scan(r);
  return s.take();
}

}  // namespace dubrec
