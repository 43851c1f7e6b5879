#include "check/tape_check.h"

#include <algorithm>
#include <tuple>

#include "check/block_list.h"
#include "check/copy_scan.h"
#include "check/half_waves.h"
#include "check/turbo/turbo_check.h"
#include "check/wave_figures.h"

namespace dubrec {
namespace {

// One reading of a tape with one format's rules: its ROM blocks and files, the waves they
// were read from (the train's own, or full waves joined from its half waves) and what the
// blocks claim of them. What is left over (turbo blocks, unknown stretches) is looked at
// once the reading is chosen.
struct Reading {
  TapeReport report;
  std::vector<uint64_t> joined;
  std::vector<KnownStretch> known;
  bool turbo_read = false;
  std::span<const uint64_t> waves(const PulseTrain& train) const {
    return report.half_waves ? std::span<const uint64_t>(joined) : train.pulses;
  }
};

Reading check_waves(std::span<const uint64_t> waves, const PulseTrain& train,
                    const RomFormatRules& rules, bool half, int pairing) {
  Reading reading;
  TapeReport& r = reading.report;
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
  r.classes_from_blocks = !r.blocks.empty();
  if (r.classes_from_blocks) r.classes = figures_of(scan.sums);
  reading.known = std::move(scan.known);
  return reading;
}

void read_turbo(Reading& reading, const PulseTrain& train) {
  if (reading.turbo_read) return;
  add_turbo_blocks(reading.report, reading.waves(train), reading.known);
  reading.turbo_read = true;
}

// The chosen reading as the report: its turbo blocks, what no block claims, and the classes
// of a tape without ROM blocks.
TapeReport finish(Reading reading, const PulseTrain& train) {
  read_turbo(reading, train);
  TapeReport& r = reading.report;
  std::span<const uint64_t> waves = reading.waves(train);
  r.unknown = unknown_stretches(waves, reading.known, r.stray_waves);
  if (!r.classes_from_blocks) r.classes = figures_of_histogram(waves, *r.rules);
  return std::move(r);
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

Reading check_joined(const PulseTrain& train, const RomFormatRules& rules, int pairing) {
  std::vector<uint64_t> waves = join_half_waves(train.pulses, pairing);
  Reading reading = check_waves(waves, train, rules, true, pairing);
  reading.joined = std::move(waves);
  return reading;
}

// Turbo blocks say the pulses are read the right way, though no ROM block is there.
bool has_turbo(Reading& r, const PulseTrain& train) {
  read_turbo(r, train);
  return !r.report.turbo.empty();
}

size_t good_turbo_blocks(const TapeReport& r) {
  return r.turbo.size() - r.bad_turbo_blocks();
}

// The file's first half wave should be the first of a full wave; where that pairing leaves
// something unread, the other is tried, and the better one stands: by its ROM blocks, or
// where neither has any, by its turbo blocks.
Reading check_half_waves(const PulseTrain& train, const RomFormatRules& rules) {
  Reading r = check_joined(train, rules, 0);
  if (everything_loads(r.report)) return r;
  Reading other = check_joined(train, rules, 1);
  if (r.report.blocks.empty() && other.report.blocks.empty()) {
    if (has_turbo(r, train) && r.report.bad_turbo_blocks() == 0) return r;
    has_turbo(other, train);
    return good_turbo_blocks(other.report) > good_turbo_blocks(r.report) ? std::move(other)
                                                                         : std::move(r);
  }
  return merit(other.report) > merit(r.report) ? std::move(other) : std::move(r);
}

Reading check_with(const PulseTrain& train, const RomFormatRules& rules) {
  if (train.half_waves) return check_half_waves(train, rules);
  Reading r = check_waves(train.pulses, train, rules, false, 0);
  if (!r.report.blocks.empty() || train.pulses.empty() || has_turbo(r, train)) return r;
  // Nothing as full waves: perhaps both edges were stored in a full-wave file.
  Reading halves = check_half_waves(train, rules);
  if (halves.report.blocks.empty()) return r;
  halves.report.half_waves_in_full_wave_file = true;
  return halves;
}

}  // namespace

TapeReport check_tape(const PulseTrain& train) {
  const RomFormatRules& named = rules_for_platform(train.platform);
  Reading r = check_with(train, named);
  if (!r.report.blocks.empty() || train.pulses.empty() || has_turbo(r, train))
    return finish(std::move(r), train);
  // The header may name the wrong machine: the pulses tell which.
  std::optional<Reading> found;
  for (const RomFormatRules* rules : kAllRules) {
    if (rules == &named) continue;
    Reading other = check_with(train, *rules);
    if (!other.report.blocks.empty() && (!found || merit(other.report) > merit(found->report)))
      found = std::move(other);
  }
  return finish(found ? std::move(*found) : std::move(r), train);
}

TapeVerdict TapeReport::verdict() const {
  if (blocks.empty() && turbo.empty()) return TapeVerdict::nothing_found;
  bool good = bad_files() == 0 && bad_turbo_blocks() == 0 && !file_fault();
  return good ? TapeVerdict::loads : TapeVerdict::fails;
}

size_t TapeReport::bad_turbo_blocks() const {
  return size_t(
      std::count_if(turbo.begin(), turbo.end(), [](const TurboBlock& b) { return b.bad(); }));
}

}  // namespace dubrec
