#include "check/tape_check.h"

#include <tuple>

#include "check/block_list.h"
#include "check/copy_scan.h"
#include "check/half_waves.h"
#include "check/wave_figures.h"

namespace dubrec {
namespace {

// One reading of the waves with one format's rules.
TapeReport check_waves(std::span<const uint64_t> waves, const PulseTrain& train,
                       const RomFormatRules& rules, bool half, int pairing) {
  TapeReport r;
  r.rules = &rules;
  r.header_platform = train.platform;
  r.clock_hz = train.clock_hz;
  r.half_waves = half;
  r.pairing = pairing;
  r.waves = waves.size();
  CopyScan scan = scan_copies(waves, rules);
  r.total_cycles = scan.total_cycles;
  r.blocks = pair_copies(std::move(scan.copies), waves, rules);
  r.files = group_files(r.blocks);
  r.unknown = unknown_stretches(waves, scan.known, r.stray_waves);
  r.classes_from_blocks = !r.blocks.empty();
  r.classes = r.classes_from_blocks ? figures_of(scan.sums) : figures_of_histogram(waves, rules);
  return r;
}

// Which of two readings of the same tape the ROM would make more of.
auto merit(const TapeReport& r) {
  size_t loads = 0, good = 0, bad_bytes = 0;
  for (const RomBlock& b : r.blocks) {
    loads += b.loads;
    for (const std::optional<RomCopy>* c : {&b.first, &b.repeat}) {
      if (!*c) continue;
      good += (*c)->good();
      bad_bytes += (*c)->bad_bytes;
    }
  }
  return std::make_tuple(r.files.size() - r.bad_files(), loads, good, r.blocks.size(),
                         -int64_t(bad_bytes));
}

bool everything_loads(const TapeReport& r) {
  if (r.blocks.empty()) return false;
  for (const RomBlock& b : r.blocks)
    if (!b.loads || !b.first || !b.first->good() || !b.repeat || !b.repeat->good()) return false;
  return true;
}

// The file's first half wave should be the first of a full wave; where that pairing leaves
// something unread, the other is tried, and the better one stands.
TapeReport check_half_waves(const PulseTrain& train, const RomFormatRules& rules) {
  std::vector<uint64_t> waves = join_half_waves(train.pulses, 0);
  TapeReport r = check_waves(waves, train, rules, true, 0);
  if (everything_loads(r)) return r;
  waves = join_half_waves(train.pulses, 1);
  TapeReport other = check_waves(waves, train, rules, true, 1);
  return merit(other) > merit(r) ? std::move(other) : std::move(r);
}

TapeReport check_with(const PulseTrain& train, const RomFormatRules& rules) {
  if (train.half_waves) return check_half_waves(train, rules);
  TapeReport r = check_waves(train.pulses, train, rules, false, 0);
  if (!r.blocks.empty() || train.pulses.empty()) return r;
  // Nothing as full waves: perhaps both edges were stored in a full-wave file.
  TapeReport halves = check_half_waves(train, rules);
  if (halves.blocks.empty()) return r;
  halves.half_waves_in_full_wave_file = true;
  return halves;
}

}  // namespace

TapeReport check_tape(const PulseTrain& train) {
  const RomFormatRules& named = rules_for_platform(train.platform);
  TapeReport r = check_with(train, named);
  if (!r.blocks.empty() || train.pulses.empty()) return r;
  // The header may name the wrong machine: the pulses tell which.
  std::optional<TapeReport> found;
  for (const RomFormatRules* rules : kAllRules) {
    if (rules == &named) continue;
    TapeReport other = check_with(train, *rules);
    if (!other.blocks.empty() && (!found || merit(other) > merit(*found))) found = std::move(other);
  }
  return found ? std::move(*found) : r;
}

TapeVerdict TapeReport::verdict() const {
  if (blocks.empty()) return TapeVerdict::nothing_found;
  return bad_files() == 0 && !file_fault() ? TapeVerdict::loads : TapeVerdict::fails;
}

}  // namespace dubrec
