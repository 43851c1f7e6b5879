#include "check/turbo/turbo_check.h"

#include <algorithm>
#include <cmath>

#include "check/half_waves.h"
#include "check/tape_units.h"
#include "check/turbo/scan.h"

namespace dubrec {
namespace {

// Where the ROM copies lie, pilots included, in tape order.
std::vector<KnownStretch> copy_extents(const TapeReport& r) {
  std::vector<KnownStretch> out;
  for (const RomBlock& b : r.blocks)
    for (const std::optional<RomCopy>* c : {&b.first, &b.repeat})
      if (*c)
        out.push_back({(*c)->first_wave - (*c)->pilot_waves, (*c)->end_wave, (*c)->pilot_cycles,
                       (*c)->end_cycles});
  return out;
}

// The ROM header block last read before each copy, and the data block of its program, by
// copy.
struct Boot {
  std::span<const uint8_t> header, data;
};
std::vector<Boot> boots_before(const TapeReport& r) {
  std::vector<Boot> out;
  Boot last;
  for (const RomBlock& b : r.blocks) {
    if (b.kind == BlockKind::header && b.loads) last = {b.payload, {}};
    if (b.kind == BlockKind::data && b.loads && !last.header.empty() && last.data.empty())
      last.data = b.payload;
    for (const std::optional<RomCopy>* c : {&b.first, &b.repeat})
      if (*c) out.push_back(last);
  }
  return out;
}

// The stretches between the copies, each with the header before it.
std::vector<WaveRange> gaps(const TapeReport& r, size_t waves) {
  std::vector<KnownStretch> copies = copy_extents(r);
  std::vector<Boot> boots = boots_before(r);
  std::vector<WaveRange> out;
  size_t at = 0;
  uint64_t cycles = 0;
  Boot boot;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (copies[i].begin > at) out.push_back({at, copies[i].begin, cycles, boot.header, boot.data});
    if (copies[i].end > at) {
      at = copies[i].end;
      cycles = copies[i].end_cycles;
    }
    boot = boots[i];
  }
  if (waves > at) out.push_back({at, waves, cycles, boot.header, boot.data});
  return out;
}

// A stretch of joined waves as its halves paired the other way: the first half of its first
// wave left out, the rest in pairs. Wave k of it starts at half `first_half` + 2k, which lies
// inside one of the reading's waves: a start is taken as that wave's, the end of what is
// claimed as the next's.
struct OtherPairing {
  std::vector<uint64_t> waves;
  size_t first_half = 0;
  uint64_t begin_cycles = 0;
  int pairing = 0;  // the reading's
  size_t start_wave(size_t k) const { return (first_half + 2 * k + size_t(pairing)) / 2; }
  size_t end_wave(size_t k) const { return (first_half + 2 * k + size_t(pairing) + 1) / 2; }
};

// The halves of the reading's waves [begin, end), paired the other way.
OtherPairing pair_other_way(std::span<const uint64_t> halves, int pairing, const WaveRange& range) {
  auto first_half = [pairing](size_t wave) { return wave == 0 ? 0 : 2 * wave - size_t(pairing); };
  OtherPairing o;
  o.pairing = pairing;
  size_t h0 = std::min(first_half(range.begin), halves.size());
  size_t h1 = std::min(first_half(range.end), halves.size());
  if (h1 <= h0 + 1) return o;
  o.first_half = h0 + 1;
  o.begin_cycles = range.begin_cycles + halves[h0];
  o.waves = join_half_waves(halves.subspan(h0 + 1, h1 - h0 - 1), 0);
  return o;
}

bool any_block_in(const TurboScan& scan, const WaveRange& range) {
  return std::any_of(scan.blocks.begin(), scan.blocks.end(), [&range](const TurboBlock& b) {
    return b.pilot_wave >= range.begin && b.pilot_wave < range.end;
  });
}

// Each stretch without a turbo block, read with its halves paired the other way; what reads
// there joins the scan, in the reading's waves and their times.
void read_out_of_step(TurboScan& scan, const TapeUnits& reading, std::span<const uint64_t> halves,
                      int pairing, uint32_t clock_hz, const std::vector<WaveRange>& ranges) {
  for (const WaveRange& range : ranges) {
    if (any_block_in(scan, range)) continue;
    OtherPairing o = pair_other_way(halves, pairing, range);
    if (o.waves.empty()) continue;
    TapeUnits units(o.waves);
    WaveRange all{0, o.waves.size(), o.begin_cycles, range.boot};
    TurboScan other = scan_turbo(units, clock_hz, std::span(&all, 1));
    if (other.blocks.empty()) continue;
    for (TurboBlock& b : other.blocks) {
      b.pilot_wave = o.start_wave(b.pilot_wave);
      b.first_wave = o.start_wave(b.first_wave);
      // Rounded down, as its start: a block that follows at once starts where it ends.
      b.end_wave = std::max(b.first_wave, std::min(o.start_wave(b.end_wave), range.end));
      b.pilot_cycles = reading.cycles_at(b.pilot_wave);
      b.start_cycles = reading.cycles_at(b.first_wave);
      b.end_cycles = reading.cycles_at(b.end_wave);
      scan.blocks.push_back(std::move(b));
    }
    for (KnownStretch k : other.known) {
      k.begin = o.start_wave(k.begin);
      k.end = std::max(k.begin, std::min(o.end_wave(k.end), range.end));
      k.begin_cycles = reading.cycles_at(k.begin);
      k.end_cycles = reading.cycles_at(k.end);
      scan.known.push_back(k);
    }
  }
  std::stable_sort(
      scan.blocks.begin(), scan.blocks.end(),
      [](const TurboBlock& a, const TurboBlock& b) { return a.pilot_wave < b.pilot_wave; });
}

// The clock that the turbo blocks' pulses count. Where the header names another machine than
// the one whose ROM blocks the pulses hold, the values count either the header's clock (the
// tape was sampled at it: the ROM pilots are the design's lengths times the clocks' ratio)
// or still that machine's own (only the header is wrong: the ROM pilots have the design's
// lengths). Whichever the pilots are nearer to, the turbo blocks are timed by it, so that a
// C16's Turbo Tape in such a file is told from the C64's.
uint32_t turbo_clock(const TapeReport& r) {
  if (!r.platform_from_pulses()) return r.clock_hz;
  double sum = 0;
  size_t n = 0;
  for (const RomBlock& b : r.blocks)
    for (const std::optional<RomCopy>* c : {&b.first, &b.repeat})
      if (*c && (*c)->pilot_short_cycles > 0) {
        sum += (*c)->pilot_short_cycles;
        ++n;
      }
  if (n == 0 || r.rules->short_cycles == 0 || r.clock_hz == 0) return r.clock_hz;
  bool ntsc = r.clock_hz == rules_for_platform(r.header_platform).clock_hz[1];
  uint32_t own = r.rules->clock_hz[ntsc ? 1 : 0];
  double measured = std::log(sum / double(n) / double(r.rules->short_cycles));
  double sampled_at_header = std::log(double(r.clock_hz) / double(own));
  return std::abs(measured) < std::abs(measured - sampled_at_header) ? own : r.clock_hz;
}

size_t first_wave_of(const TapeReport& r, const RomFileEntry& f) {
  return r.blocks[f.header ? *f.header : f.data.front()].any_copy().first_wave;
}

}  // namespace

std::vector<KnownStretch> join_known(const std::vector<KnownStretch>& a,
                                     const std::vector<KnownStretch>& b) {
  std::vector<KnownStretch> all(a);
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end(),
            [](const KnownStretch& x, const KnownStretch& y) { return x.begin < y.begin; });
  std::vector<KnownStretch> out;
  for (const KnownStretch& k : all) {
    if (!out.empty() && k.begin <= out.back().end) {
      if (k.end > out.back().end) {
        out.back().end = k.end;
        out.back().end_cycles = k.end_cycles;
      }
    } else {
      out.push_back(k);
    }
  }
  return out;
}

void add_turbo_blocks(TapeReport& r, std::span<const uint64_t> waves,
                      std::vector<KnownStretch>& known, std::span<const uint64_t> halves,
                      const WholeUnits* whole) {
  // Every machine's: the Turbo Tape of the C16 and the VIC-20 follows their ROM boots, and
  // what no row confirms stays unknown.
  if (waves.empty()) return;
  TapeUnits units = whole && whole->complete() ? TapeUnits(waves, *whole) : TapeUnits(waves);
  std::vector<WaveRange> ranges = gaps(r, waves.size());
  uint32_t clock = turbo_clock(r);
  TurboScan scan = scan_turbo(units, clock, ranges);
  if (!halves.empty()) read_out_of_step(scan, units, halves, r.pairing, clock, ranges);
  r.turbo = std::move(scan.blocks);
  size_t f = 0;
  for (TurboBlock& b : r.turbo) {
    while (f < r.files.size() && first_wave_of(r, r.files[f]) < b.pilot_wave)
      ++f;
    if (f > 0) b.file = f - 1;
  }
  known = join_known(known, scan.known);
}

}  // namespace dubrec
