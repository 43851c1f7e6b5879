#include "check/tape_check.h"

#include <algorithm>
#include <memory>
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
// blocks claim of them. What is left over (turbo blocks, unknown stretches) is read where
// the choice needs it, and for the reading chosen.
struct Reading {
  TapeReport report;
  std::vector<uint64_t> joined;
  std::vector<KnownStretch> known;
  // The TAP units of the waves, made by the ROM scan's pass for a reading whose turbo
  // blocks are read in any case; the turbo scan makes its own where none are.
  std::unique_ptr<WholeUnits> units;
  bool turbo_read = false;
  std::span<const uint64_t> waves(const PulseTrain& train) const {
    return report.half_waves ? std::span<const uint64_t>(joined) : train.pulses;
  }
};

Reading check_waves(std::span<const uint64_t> waves, const PulseTrain& train,
                    const RomFormatRules& rules, bool half, int pairing, bool with_units) {
  Reading reading;
  if (with_units) reading.units = std::make_unique<WholeUnits>(waves);
  TapeReport& r = reading.report;
  r.rules = &rules;
  r.header_platform = train.platform;
  r.clock_hz = train.clock_hz;
  r.half_waves = half;
  r.pairing = pairing;
  r.waves = waves.size();
  CopyScan scan = scan_copies(waves, rules, reading.units.get());
  r.total_cycles = scan.total_cycles;
  r.blocks = pair_copies(std::move(scan.copies), waves, rules);
  r.files = group_files(r.blocks);
  r.classes_from_blocks = !r.blocks.empty();
  if (r.classes_from_blocks) r.classes = figures_of(scan.sums);
  reading.known = std::move(scan.known);
  return reading;
}

// The turbo blocks of a reading, and what neither they nor the ROM blocks claim.
void read_the_rest(Reading& reading, const PulseTrain& train) {
  if (reading.turbo_read) return;
  TapeReport& r = reading.report;
  std::span<const uint64_t> waves = reading.waves(train);
  add_turbo_blocks(r, waves, reading.known,
                   r.half_waves ? train.pulses : std::span<const uint64_t>(), reading.units.get());
  reading.units.reset();
  r.unknown = unknown_stretches(waves, reading.known, r.stray_waves);
  reading.turbo_read = true;
}

// The chosen reading as the report, with the classes of a tape without ROM blocks.
TapeReport finish(Reading reading, const PulseTrain& train) {
  read_the_rest(reading, train);
  TapeReport& r = reading.report;
  if (!r.classes_from_blocks) r.classes = figures_of_histogram(reading.waves(train), *r.rules);
  return std::move(r);
}

// One way of reading the pulses: one machine's ROM rules, with the pulses as stored or as
// half waves joined in pairs from the file's first entry or from its second.
enum class WaveForm : uint8_t { as_stored, halves_from_first, halves_from_second };

// The readings of a tape fall into tiers, in the order they are preferred. The header names
// the machine and the form; files that name the wrong machine are common, and so are
// recordings that stored both edges in a file whose version says full waves.
enum class Tier : uint8_t {
  named,      // the header's machine, the pulses in the file's own form
  halves,     // the header's machine, half waves in a full-wave file
  other_rom,  // another machine's rules
};

struct ReadingPlan {
  const RomFormatRules* rules;
  WaveForm form;
  Tier tier;
};

std::vector<ReadingPlan> readings_of(const PulseTrain& train) {
  const RomFormatRules& named = rules_for_platform(train.platform);
  std::vector<ReadingPlan> plans;
  auto add = [&](const RomFormatRules* rules, Tier own, Tier joined) {
    if (!train.half_waves) plans.push_back({rules, WaveForm::as_stored, own});
    Tier halves = train.half_waves ? own : joined;
    plans.push_back({rules, WaveForm::halves_from_first, halves});
    plans.push_back({rules, WaveForm::halves_from_second, halves});
  };
  add(&named, Tier::named, Tier::halves);
  for (const RomFormatRules* rules : kAllRules)
    if (rules != &named) add(rules, Tier::other_rom, Tier::other_rom);
  return plans;
}

// `with_units`: for a reading whose turbo blocks will be read.
Reading read_as(const PulseTrain& train, const ReadingPlan& plan, bool with_units) {
  if (plan.form == WaveForm::as_stored)
    return check_waves(train.pulses, train, *plan.rules, false, 0, with_units);
  int pairing = plan.form == WaveForm::halves_from_first ? 0 : 1;
  std::vector<uint64_t> waves = join_half_waves(train.pulses, pairing);
  Reading reading = check_waves(waves, train, *plan.rules, true, pairing, with_units);
  reading.joined = std::move(waves);
  reading.report.half_waves_in_full_wave_file = !train.half_waves;
  return reading;
}

// Blocks that read: a good checksum, or none to check and no fault.
size_t readable_turbo_blocks(const TapeReport& r) {
  return size_t(std::count_if(r.turbo.begin(), r.turbo.end(), [](const TurboBlock& b) {
    return b.good() || (!b.bad() && b.checksum == ChecksumState::none);
  }));
}

size_t unknown_waves(const TapeReport& r) {
  size_t n = r.stray_waves;
  for (const UnknownStretch& u : r.unknown)
    n += u.waves;
  return n;
}

// Which of two readings of the same tape the machine would make more of: its ROM files and
// blocks first, then the turbo blocks, then how little of the tape is unknown.
auto merit(const Reading& reading) {
  const TapeReport& r = reading.report;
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
                         -int64_t(bad_bytes), readable_turbo_blocks(r),
                         -int64_t(r.bad_turbo_blocks()), -int64_t(unknown_waves(r)));
}

// No other reading can do better: every ROM block loads from two good copies, or, on a tape
// without them, every turbo block reads and nothing is unknown. (Turbo blocks out of step
// with the ROM blocks' pairing are looked for in the other pairing all the same.)
bool reads_whole(const TapeReport& r) {
  if (r.blocks.empty()) return !r.turbo.empty() && r.bad_turbo_blocks() == 0 && r.unknown.empty();
  for (const RomBlock& b : r.blocks)
    if (!b.loads || !b.first || !b.first->good() || !b.repeat || !b.repeat->good()) return false;
  return true;
}

// The best of the header's readings by merit, the earlier where two are alike; each is read
// whole (ROM blocks, turbo blocks, what is unknown). One that reads the tape whole ends the
// search: no other can do better.
Reading best_named(const PulseTrain& train, const std::vector<ReadingPlan>& plans) {
  std::optional<Reading> best;
  for (const ReadingPlan& plan : plans) {
    if (plan.tier != Tier::named) continue;
    Reading reading = read_as(train, plan, true);
    read_the_rest(reading, train);
    if (!best || merit(reading) > merit(*best)) best = std::move(reading);
    if (reads_whole(best->report)) break;
  }
  return std::move(*best);
}

// The best of a tier's readings that find ROM blocks, by those blocks (the turbo blocks of
// the one chosen are read afterwards).
std::optional<Reading> best_with_rom_blocks(const PulseTrain& train,
                                            const std::vector<ReadingPlan>& plans, Tier tier) {
  std::optional<Reading> best;
  for (const ReadingPlan& plan : plans) {
    if (plan.tier != tier) continue;
    Reading reading = read_as(train, plan, false);
    if (reading.report.blocks.empty()) continue;
    if (!best || merit(reading) > merit(*best)) best = std::move(reading);
  }
  return best;
}

}  // namespace

// The header's reading stands where it finds ROM blocks. Where it finds none, the first
// tier after it whose readings do is taken (the halves of the header's machine before
// another machine's rules), unless the header's reading found turbo blocks and none of the
// other's files loads: then the turbo blocks say the pulses were read the right way.
TapeReport check_tape(const PulseTrain& train) {
  std::vector<ReadingPlan> plans = readings_of(train);
  Reading named = best_named(train, plans);
  if (!named.report.blocks.empty() || train.pulses.empty()) return finish(std::move(named), train);
  bool has_turbo = !named.report.turbo.empty();
  for (Tier tier : {Tier::halves, Tier::other_rom}) {
    std::optional<Reading> other = best_with_rom_blocks(train, plans, tier);
    if (!other) continue;
    if (has_turbo && other->report.files.size() == other->report.bad_files()) continue;
    return finish(std::move(*other), train);
  }
  return finish(std::move(named), train);
}

TapeVerdict TapeReport::verdict() const {
  if (blocks.empty() && turbo.empty()) return TapeVerdict::nothing_found;
  bool good = bad_files() == 0 && bad_turbo_blocks() == 0 && !file_fault();
  return good ? TapeVerdict::loads : TapeVerdict::fails;
}

uint64_t TapeReport::unknown_cycles() const {
  uint64_t n = 0;
  for (const UnknownStretch& u : unknown)
    n += u.end_cycles - u.start_cycles;
  return n;
}

double TapeReport::unknown_share() const {
  return total_cycles ? double(unknown_cycles()) / double(total_cycles) : 0.0;
}

size_t TapeReport::bad_turbo_blocks() const {
  return size_t(
      std::count_if(turbo.begin(), turbo.end(), [](const TurboBlock& b) { return b.bad(); }));
}

}  // namespace dubrec
