#include "check/turbo/turbo_check.h"

#include <algorithm>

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

// The ROM header block last read before each copy, by copy.
std::vector<std::span<const uint8_t>> boots_before(const TapeReport& r) {
  std::vector<std::span<const uint8_t>> out;
  std::span<const uint8_t> last;
  for (const RomBlock& b : r.blocks) {
    if (b.kind == BlockKind::header && b.loads) last = b.payload;
    for (const std::optional<RomCopy>* c : {&b.first, &b.repeat})
      if (*c) out.push_back(last);
  }
  return out;
}

// The stretches between the copies, each with the header before it.
std::vector<WaveRange> gaps(const TapeReport& r, size_t waves) {
  std::vector<KnownStretch> copies = copy_extents(r);
  std::vector<std::span<const uint8_t>> boots = boots_before(r);
  std::vector<WaveRange> out;
  size_t at = 0;
  uint64_t cycles = 0;
  std::span<const uint8_t> boot;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (copies[i].begin > at) out.push_back({at, copies[i].begin, cycles, boot});
    if (copies[i].end > at) {
      at = copies[i].end;
      cycles = copies[i].end_cycles;
    }
    boot = boots[i];
  }
  if (waves > at) out.push_back({at, waves, cycles, boot});
  return out;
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
                      std::vector<KnownStretch>& known) {
  // Every machine's: the Turbo Tape of the C16 and the VIC-20 follows their ROM boots, and
  // what no row confirms stays unknown.
  if (waves.empty()) return;
  TapeUnits units(waves);
  std::vector<WaveRange> ranges = gaps(r, waves.size());
  TurboScan scan = scan_turbo(units, r.clock_hz, ranges);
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
