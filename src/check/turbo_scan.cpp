/*
 * Finds turbo blocks in ranges of full waves and returns them with the stretches of tape they
 * account for. Each periodic stretch is tried against the formats in turn: a pilot is found with
 * the nominal pulse lengths, then its block is read with classes stretched to the speed that pilot
 * measured. The format's body function, or the plain layout here, reads through TurboBody, where
 * begin() and keep() bracket each block. Wave positions and cycle counts travel in pairs and must
 * move together.
 */
#include "check/turbo_scan.h"

#include <algorithm>

namespace dubrec {

// On a mismatch the reader stays past the bytes it took, so callers give up that reader. A format
// with an empty sync passes without reading anything.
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
  next_.pilot_cycles = in.cycles();
  // Misfits in the pilot and sync must not count against the block, whose error count decides
  // whether its header is believed.
  in.clear_errors();
  return b;
}

// Call it once the block's last byte is read: the end, the errors and the cut-off flag are taken
// from the reader as it stands. A block that follows without a pilot then starts at this end, with
// the speed carried over.
void TurboBody::keep(TurboBlock b) {
  b.end_wave = in.pos();
  b.end_cycles = in.cycles();
  b.read_errors = in.read_errors();
  b.first_error_cycles = in.first_error_cycles();
  b.cut_off = b.cut_off || in.cut_off();
  blocks.push_back(std::move(b));
  next_.pilot_wave = in.pos();
  next_.pilot_cycles = in.cycles();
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
  // From here on the end is exclusive: an inclusive $CFFF becomes $D000, which with a start of
  // $C000 gives a size of $1000.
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
  uint8_t x = 0;
  for (size_t n = 0; n < b.size; ++n) {
    std::optional<uint8_t> v = in.byte();
    if (!v) break;
    x ^= *v;
  }
  // Where the data were cut off there is no check byte to read, and the checksum state stays as
  // begin() gave it.
  if (!in.cut_off()) {
    std::optional<uint8_t> check = in.byte();
    if (check) b.checksum = *check == x ? ChecksumState::good : ChecksumState::wrong;
  }
  keep(std::move(b));
  return true;
}

// On failure `in` has not moved. `reach` limits how far ahead the pilot may start, counted in
// pulses.
bool TurboBody::next_pilot(uint8_t byte, uint16_t min, size_t reach) {
  size_t stop = std::min(in.end(), in.pos() + reach);
  std::optional<PilotFound> p = find_byte_pilot(search_, in.pos(), in.cycles(), stop, byte, min);
  if (!p) return false;
  TurboClasses scaled;
  scaled.set(format, search_.clock_ratio * p->stretch);
  TurboReader r(in.waves(), in.end(), p->after, p->after_cycles);
  r.use(&classes_, format.order, format.lead_bits);
  TurboClasses saved = classes_;
  // `r` points at classes_, so the new lengths must be in place before the sync is read, and the
  // old ones put back if it does not match.
  classes_ = scaled;
  if (!read_sync(r, format)) {
    classes_ = saved;
    return false;
  }
  in = r;
  next_.pilot_wave = p->begin;
  next_.pilot_cycles = p->begin_cycles;
  next_.speed = 1 / p->stretch;
  return true;
}

namespace {

// Within a fourth of `units` (TAP units at the tape's speed).
bool near(uint64_t wave, double units) {
  double u = double(wave) / 8;
  return u >= units * 0.75 && u <= units * 1.25;
}

// A few stray pulses after a block, then a run of one bit's pulses: its trailer.
constexpr size_t kTrailerStrays = 16;
// Fewer pulses alike than this could be chance and claim nothing.
constexpr size_t kMinTrailer = 8;

class TurboScanner {
 public:
  // A tape clock of 1970496 Hz gives a ratio of 2, so a pulse of 30 units in the format is looked
  // for at 60. A clock of 0 counts as the format's own.
  TurboScanner(std::span<const uint64_t> waves, uint32_t clock_hz)
      : w_(waves), ratio_(clock_hz ? clock_hz / kTurboClockHz : 1) {}

  // Format changes made by a block and an open header last for one range only; the blocks and
  // known stretches gather over all of them.
  void scan(const WaveRange& range) {
    end_ = std::min(range.end, w_.size());
    tape_ = {};
    // A copy, since a chain such as Visiload's rewrites the framing of its format as it loads.
    tape_.formats.assign(turbo_formats().begin(), turbo_formats().end());
    nominal_.resize(tape_.formats.size());
    for (size_t f = 0; f < tape_.formats.size(); ++f)
      nominal_[f].set(tape_.formats[f], ratio_);
    size_t pos = range.begin;
    uint64_t cycles = range.begin_cycles;
    trailer_.reset();
    while (pos < end_) {
      std::optional<PeriodicStretch> s = next_periodic(w_, end_, pos, cycles);
      if (!s) break;
      // The search resumes at the end of the blocks, so their data are not searched for pilots.
      if (std::optional<std::pair<size_t, uint64_t>> after = read_blocks(*s)) {
        pos = after->first;
        cycles = after->second;
        continue;
      }
      // No block was read here, so the stretch may itself be the trailer of the last one.
      claim_trailer(s->stop);
      pos = s->stop;
      cycles = s->stop_cycles;
    }
    claim_trailer(end_);
    close_open_header();
  }

  TurboScan take() { return std::move(out_); }

 private:
  // Tries every format on the stretch, in the table's order; the first that reads a block
  // there has it. Returns where its blocks end.
  std::optional<std::pair<size_t, uint64_t>> read_blocks(const PeriodicStretch& s) {
    for (size_t f = 0; f < tape_.formats.size(); ++f) {
      TurboFormat& format = tape_.formats[f];
      PilotSearch search{w_, end_, format, nominal_[f], ratio_};
      size_t from = s.start;
      uint64_t from_cycles = s.start_cycles;
      while (from < s.stop) {
        std::optional<PilotFound> p =
            format.pilot == Pilot::byte
                ? find_byte_pilot(search, from, from_cycles, s.stop, format.pilot_byte,
                                  format.min_pilot)
                : find_bit_pilot(search, from, from_cycles, s.stop, format.min_pilot);
        if (!p) break;
        if (read_body(format, search, *p)) return std::make_pair(last_end_, last_end_cycles_);
        // A pilot with no block behind it is passed over, and the same format looks on in the rest
        // of the stretch.
        from = std::max(p->after, from + 1);
        from_cycles = p->after > p->begin ? p->after_cycles : p->begin_cycles + w_[p->begin];
      }
    }
    return std::nullopt;
  }

  bool read_body(TurboFormat& format, const PilotSearch& search, const PilotFound& p) {
    TurboClasses classes;
    // With a ratio of 1 and a stretch of 1.1, a 20-unit pulse is now expected at 22.
    classes.set(format, ratio_ * p.stretch);
    TurboReader in(w_, end_, p.after, p.after_cycles);
    in.use(&classes, format.order, format.lead_bits);
    // A bit pilot ends just before its sync bit, which is still to be taken; a byte pilot has
    // none.
    if (format.pilot != Pilot::byte && in.bit() < 0) return false;  // the sync bit
    if (!read_sync(in, format)) return false;
    TurboBlock pilot;
    pilot.format = &format;
    pilot.speed = 1 / p.stretch;
    pilot.pilot_wave = p.begin;
    pilot.pilot_cycles = p.begin_cycles;
    size_t kept = out_.blocks.size();
    TurboTapeState before = tape_;
    TurboBody body(in, format, tape_, out_.blocks, pilot, classes, search);
    bool ok = format.body ? format.body(body) : body.addresses_data_check();
    if (!ok || out_.blocks.size() == kept) {
      out_.blocks.resize(kept);
      tape_ = std::move(before);
      return false;
    }
    // Before the new block is noted: note_known() looks only at the last stretch, so stretches
    // must come in tape order.
    claim_trailer(p.begin);
    note_known(p.begin, p.begin_cycles, in.pos(), in.cycles());
    last_end_ = in.pos();
    last_end_cycles_ = in.cycles();
    // The blocks' own format: tape_ was copied back and forth, so the pointers are set here.
    for (size_t b = kept; b < out_.blocks.size(); ++b)
      out_.blocks[b].format = &turbo_formats()[size_t(&format - tape_.formats.data())];
    trailer_ = Trailer{last_end_, last_end_cycles_,
                       format.zero_units * ratio_ * p.stretch,
                       format.one_units * ratio_ * p.stretch};
    return true;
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
    // Each trailer gets one attempt, whether or not it is found.
    trailer_.reset();
    size_t i = t.from;
    uint64_t cycles = t.from_cycles;
    size_t stop = std::min(limit, end_);
    for (size_t stray = 0; stray <= kTrailerStrays && i < stop; ++stray) {
      for (double units : {t.zero_units, t.one_units}) {
        size_t j = i;
        uint64_t c = cycles;
        while (j < stop && near(w_[j], units))
          c += w_[j++];
        if (j - i >= kMinTrailer) {
          // The strays are claimed too: three of them and then eight pulses alike make one stretch
          // of eleven.
          note_known(t.from, t.from_cycles, j, c);
          return;
        }
      }
      cycles += w_[i++];
    }
  }

  // A Turbo Tape header whose data never came.
  void close_open_header() {
    if (tape_.open_header) out_.blocks[*tape_.open_header].problem = "data missing";
    tape_.open_header.reset();
  }

  void note_known(size_t begin, uint64_t begin_cycles, size_t end, uint64_t end_cycles) {
    std::vector<KnownStretch>& k = out_.known;
    // Stretches that touch are joined as well: 100 to 200 and 200 to 260 become 100 to 260.
    if (!k.empty() && k.back().end >= begin) {
      k.back().end = std::max(k.back().end, end);
      k.back().end_cycles = std::max(k.back().end_cycles, end_cycles);
    } else {
      k.push_back({begin, end, begin_cycles, end_cycles});
    }
  }

  std::span<const uint64_t> w_;
  double ratio_;
  size_t end_ = 0;
  TurboTapeState tape_;
  std::vector<TurboClasses> nominal_;
  std::optional<Trailer> trailer_;
  size_t last_end_ = 0;
  uint64_t last_end_cycles_ = 0;
  TurboScan out_;
};

}  // namespace

// Give the ranges in tape order, as the known stretches are joined in the order they are found.
TurboScan scan_turbo(std::span<const uint64_t> waves, uint32_t clock_hz,
                     std::span<const WaveRange> ranges) {
  TurboScanner s(waves, clock_hz);
  for (const WaveRange& r : ranges)
    s.scan(r);
  return s.take();
}

}  // namespace dubrec
