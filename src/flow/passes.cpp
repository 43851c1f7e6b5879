#include "flow/passes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_error.h"
#include "base/interval.h"
#include "base/settings.h"
#include "capture/capture_state.h"
#include "capture/recorder_start.h"
#include "capture/recorders.h"
#include "check/tape_check.h"
#include "display/alignment.h"
#include "flow/buffer_room.h"
#include "flow/one_pass_ends.h"
#include "flow/tape_capture.h"
#include "flow/timing_lines.h"
#include "hw/console.h"
#include "hw/machine.h"
#include "hw/stop_request.h"
#include "merge/pass_merge.h"
#include "tap/convert.h"
#include "tap/dmp_to_tap.h"
#include "tap/dmp_writer.h"
#include "tap/pulse_uncertainty.h"
#include "tap/tap_reader.h"
#include "tap/tap_writer.h"

namespace dubrec {
namespace {

// Speeds closer than this, in percent, are shown as the same.
constexpr double kSameSpeedPercent = 0.05;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// One pass's pulses with their uncertainty, as its own file would hold them.
struct Pass {
  int number = 0;  // 1 for the first pass
  PassPulses pulses;
  uint64_t spots = 0;
  uint64_t lost_spots = 0;
};

// The length of each item of the conversion in timer ticks, before it is rounded to units.
struct ItemTicks {
  const uint8_t* buffer;
  const uint8_t* last_end;
  std::vector<uint64_t> ticks;
  void item_ends_at(const uint8_t* entry) {
    uint64_t t = 0;
    for (const uint8_t* e = last_end + 2; e <= entry; e += 2)
      t += elapsed_ticks(entry_at(e - 2), entry_at(e));
    ticks.push_back(t);
    last_end = entry;
  }
  void write_pulse_byte(uint8_t) {}
  void write_longpulse(int64_t) {}
};

Pass pass_of(const uint8_t* buffer, int32_t intervals, const BlindSpotLog& spots) {
  const EntryLayout layout = last_capture_edges();
  std::vector<TapItem> items = convert_to_items(buffer, intervals, frequency, layout, tapvers);
  PulseUncertainty u = find_uncertain_pulses(buffer, intervals, frequency, layout, tapvers, spots);
  ItemTicks exact =
      convert_capture(buffer, intervals, frequency, layout, tapvers, ItemTicks{buffer, buffer, {}});
  Pass pass;
  pass.pulses.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    pass.pulses[i].units = items[i].value;
    if (i < exact.ticks.size()) {
      double units = double(exact.ticks[i]) * frequency / double(kTimerHz);
      pass.pulses[i].fraction = float(std::clamp(units - double(items[i].value), -1.0, 1.0));
    }
  }
  for (const UncertainPulse& p : u.pulses) {
    PassPulse& pulse = pass.pulses[p.index];
    pulse.uncertain = uint32_t(std::min<uint64_t>(p.units, UINT32_MAX));
    pulse.end_late = float(p.end_late);
    pulse.may_hide = p.may_hide;
  }
  pass.spots = u.spots;
  pass.lost_spots = u.lost_spots;
  return pass;
}

size_t uncertain_in(const PassPulses& pulses) {
  return size_t(std::count_if(pulses.begin(), pulses.end(),
                              [](const PassPulse& p) { return p.uncertain > 0; }));
}

// "Pass 2 of 3", or where the passes go on until the pulses are certain, "Pass 2".
std::string pass_name(int k, int n, bool automatic) {
  return automatic ? format("Pass %d", k) : format("Pass %d of %d", k, n);
}

std::string pass_line(const std::string& pass, const PassPulses& pulses) {
  return format("%s: %zu pulses, %zu may be off by more than one TAP unit.\n", pass.c_str(),
                pulses.size(), uncertain_in(pulses));
}

// A pass whose pulses the PC may have spoiled for most of its time (most of the tape lost in
// blind spots) is of little use to a merge, and the user should know why: more passes of the
// same will not mend it.
constexpr double kBrokenPassShare = 0.5;

std::string broken_pass_line(const std::string& pass, const PassPulses& pulses) {
  int64_t all = 0, spoiled = 0;
  for (const PassPulse& p : pulses) {
    all += p.units;
    if (p.uncertain > 0) spoiled += p.units;
  }
  double share = all > 0 ? double(spoiled) / double(all) : 0;
  if (share <= kBrokenPassShare) return {};
  return format(
      "%s: %.0f%% of its time lies in pulses that blind spots may have spoiled: of little use. "
      "The PC kept looking away from the port (another program busy on its CPU?); see \"Better "
      "timing\" in the guide.\n",
      pass.c_str(), 100 * share);
}

std::string rewind_prompt(int k, int n, bool automatic) {
  if (automatic)
    return format(
        "Rewind the tape and press <PLAY> for pass %d (of at most %d), or press a key to end "
        "the passes!\n",
        k, n);
  return format("Rewind the tape and press <PLAY> for pass %d of %d!\n", k, n);
}

// What the merge made of each pass after the first.
std::string alignment_lines(const MergedPasses& m, const std::vector<Pass>& passes) {
  std::string lines;
  for (size_t k = 1; k < m.passes.size(); ++k) {
    const PassMergeInfo& info = m.passes[k];
    int number = passes[k].number;
    if (!info.aligned) {
      lines += format(
          "Pass %d does not line up with pass 1 (another tape, or too short): left "
          "out.\n",
          number);
      continue;
    }
    double percent = (info.speed - 1) * 100;
    std::string motor =
        std::abs(percent) < kSameSpeedPercent
            ? std::string("at the same speed")
            : format("%.1f%% %s", std::abs(percent), percent > 0 ? "faster" : "slower");
    lines += format("Pass %d lines up with pass 1 (its motor %s); %zu pulses taken from it.\n",
                    number, motor.c_str(), info.pulses_given);
  }
  return lines;
}

// Edges where the windows of the passes did not meet, and what became of them.
std::string contradiction_line(size_t edges) {
  return format(
      "Merged: at %zu edge%s the passes' readings do not fit their blind spots (a motor that "
      "ran unevenly, or an edge seen early): the pulses there stay on the list, uncertain by "
      "the spread of all the readings.\n",
      edges, edges == 1 ? "" : "s");
}

// The merged pulses that stayed uncertain in every pass, placed on the tape as the first
// pass's times go (TAP units at the preset).
PulseUncertainty uncertainty_of(const MergedPasses& m, const std::vector<Pass>& passes) {
  PulseUncertainty u;
  for (const Pass& p : passes) {
    u.spots += p.spots;
    u.lost_spots += p.lost_spots;
  }
  double units = 0;
  for (size_t i = 0; i < m.pulses.size(); ++i) {
    if (m.pulses[i].uncertain > 0)
      u.pulses.push_back(
          {uint32_t(i), uint64_t(units * kTimerHz / frequency), m.pulses[i].uncertain});
    units += double(m.pulses[i].units);
  }
  return u;
}

// The last pulse runs from the tape's last edge to where the capture ended (the tape's STOP,
// a full buffer, a key), which is another place in each pass: no pass makes it more certain,
// and -p auto asks for none for it.
bool ends_uncertain(const PulseUncertainty& u, const MergedPasses& m) {
  return !u.pulses.empty() && size_t(u.pulses.back().index) + 1 == m.pulses.size();
}

// The merged pulses as the tape check reads them, in cycles of the preset's clock.
std::vector<uint64_t> cycles_of(const MergedPasses& m) {
  std::vector<uint64_t> cycles;
  cycles.reserve(m.pulses.size());
  for (const PassPulse& p : m.pulses)
    cycles.push_back(uint64_t(std::max<int64_t>(p.units, 1)) * kCyclesPerTapUnit);
  return cycles;
}

// Whether the tape check finds a block it cannot read, or a stretch it does not know, where
// pulses are still uncertain: then another pass may well make the difference. "" if not.
std::string bad_block_note(const MergedPasses& m, const PulseUncertainty& u,
                           const RunOptions& options) {
  std::vector<uint64_t> cycles = cycles_of(m);
  uint32_t clock = kTapClockHz[options.platform][options.video];
  TapeReport report = check_tape({cycles, clock, uint8_t(options.platform), tapvers == 2});
  // The uncertain pulses' starts, in cycles, ascending.
  std::vector<uint64_t> at;
  uint64_t so_far = 0;
  size_t next = 0;
  for (size_t i = 0; i < cycles.size() && next < u.pulses.size(); ++i) {
    if (u.pulses[next].index == i) {
      at.push_back(so_far);
      ++next;
    }
    so_far += cycles[i];
  }
  auto uncertain_within = [&](uint64_t from, uint64_t to) {
    auto first = std::lower_bound(at.begin(), at.end(), from);
    return first != at.end() && *first < to;
  };
  for (const RomBlock& block : report.blocks) {
    for (const std::optional<RomCopy>& copy : {block.first, block.repeat}) {
      if (!copy || copy->good() || !uncertain_within(copy->pilot_cycles, copy->end_cycles))
        continue;
      return format("; the tape check cannot read a block there (at %s)",
                    tape_time(seconds_at(copy->start_cycles, clock)).c_str());
    }
  }
  for (const UnknownStretch& stretch : report.unknown) {
    if (!uncertain_within(stretch.start_cycles, stretch.end_cycles)) continue;
    return format("; the tape check does not know the stretch there (at %s)",
                  tape_time(seconds_at(stretch.start_cycles, clock)).c_str());
  }
  return {};
}

// Where the passes so far leave pulses uncertain, and whether that spoils a block.
std::string still_uncertain_line(int k, const MergedPasses& m, const PulseUncertainty& u,
                                 const RunOptions& options) {
  std::string note;
  try {
    note = bad_block_note(m, u, options);
  } catch (const std::bad_alloc&) {
    // The check is advice; without the memory for it the line goes without.
  }
  return format("After pass %d: %zu pulse%s still uncertain, %s%s.\n", k, u.pulses.size(),
                u.pulses.size() == 1 ? "" : "s", uncertain_places(u).c_str(), note.c_str());
}

// The merged pulses as measured, in TAP units of the preset: the merge keeps the fraction of
// each length beside its whole units. A silence summed turn by turn may lie further from its
// length than the fraction reaches (a unit either way): it keeps the length that gives its
// value again.
std::vector<double> lengths_of(const MergedPasses& m) {
  std::vector<double> units;
  units.reserve(m.pulses.size());
  for (const PassPulse& p : m.pulses) {
    if (std::abs(p.fraction) < 1) {
      units.push_back(exact_units(p));
      continue;
    }
    uint64_t ticks = ticks_of_value_by_turns(p.units, frequency);
    units.push_back(double(ticks) * frequency / kTimerHz);
  }
  return units;
}

// The edges the merge placed in the middle of a window, placed on the tape as the first
// pass's times go.
std::vector<PlacedEdge> placed_edges(const MergedPasses& m) {
  std::vector<PlacedEdge> placed;
  double units = 0;
  for (size_t i = 0; i < m.pulses.size(); ++i) {
    const PassPulse& p = m.pulses[i];
    if (p.placed)
      placed.push_back({uint32_t(i), uint64_t(units * kTimerHz / frequency), double(p.end_late)});
    units += double(p.units);
  }
  return placed;
}

// Captures one pass; false when the user asked to stop before it began.
bool capture_pass(uint16_t port, uint8_t* buffer, size_t size, BlindSpotLog& spots, HeadWatch& head,
                  uint8_t*& end) {
  end = capture_tape(port, buffer, size, spots, head);
  if (end == buffer && stop_requested()) {
    // Taken note of: the recording so far is written, as after a stop in a capture.
    clear_stop_request();
    return false;
  }
  return true;
}

}  // namespace

bool record_passes(uint16_t port, uint8_t* buffer, size_t size, BlindSpotLog& spots,
                   HeadWatch& head, std::FILE* output, const char* name, const RawFile* raw,
                   const RunOptions& options) {
  std::unique_ptr<std::FILE, FileCloser> file(output);
  const int n = options.passes;
  const bool automatic = options.auto_passes;
  std::vector<Pass> passes;
  std::vector<PassPulses> pulses;
  std::optional<MergedPasses> merged;  // of all the passes so far, where it was made
  size_t uncertain_before = SIZE_MAX;
  for (int k = 1; k <= n; ++k) {
    if (k > 1) console_out(rewind_prompt(k, n, automatic));
    uint8_t* end = buffer;
    // Between the passes of -p auto a key says that there are enough.
    let_key_end_wait(automatic && k > 1);
    bool captured = capture_pass(port, buffer, size, spots, head, end);
    let_key_end_wait(false);
    if (!captured) {
      if (wait_ended_by_key()) console_out("Key pressed: no more passes.\n");
      break;
    }
    bool stopped = last_window_was_stopped();
    int32_t intervals = pulse_count(buffer, end);
    if (capture_filled_buffer(buffer, end, size)) {
      showmsg("Buffer full, recording stopped", kTextColumn, kBufferFullTextY);
      console_out(buffer_full_line(size, captured_seconds(buffer, intervals)));
    }
    if (intervals < 1) {
      if (k == 1) {
        showmsg("No pulses recorded", kTextColumn, kResultTextY);
        fail(kExitNoPulses, "");
      }
      console_out(pass_name(k, n, automatic) + ": no pulses, left out.\n");
      if (stopped || automatic) break;
      continue;
    }
    try {
      Pass pass = pass_of(buffer, intervals, spots);
      pass.number = k;
      pulses.push_back(std::move(pass.pulses));
      passes.push_back(std::move(pass));
    } catch (const std::bad_alloc&) {
      if (k == 1) fail(kExitBuffer, "Couldn't allocate buffer memory!\n");
      console_out(pass_name(k, n, automatic) +
                  ": no memory left to keep it: left out, and no more passes.\n");
      break;
    }
    console_out(pass_line(pass_name(k, n, automatic), pulses.back()));
    console_out(broken_pass_line(pass_name(k, n, automatic), pulses.back()));
    merged.reset();
    if (stopped) break;
    if (!automatic || k == n) continue;
    // -p auto: what the passes so far leave uncertain decides whether another is worth it.
    merged = merge_passes(pulses);
    PulseUncertainty u = uncertainty_of(*merged, passes);
    bool end_uncertain = ends_uncertain(u, *merged);
    size_t uncertain = u.pulses.size() - (end_uncertain ? 1 : 0);
    if (uncertain == 0 && u.lost_spots == 0) {
      console_out(end_uncertain ? format("After pass %d: every pulse is certain but the last, "
                                         "which runs up to where the tape stopped: no pass "
                                         "makes that one more certain.\n",
                                         k)
                                : format("After pass %d: every pulse is certain.\n", k));
      break;
    }
    if (uncertain >= uncertain_before) {
      console_out(format("Pass %d made no pulse more certain: no more passes.\n", k));
      break;
    }
    uncertain_before = uncertain;
    console_out(still_uncertain_line(k, *merged, u, options));
  }
  machine().give_up_rights();

  if (!merged) merged = merge_passes(pulses);
  char message[kTextBufferSize];
  std::snprintf(message, sizeof message, "Pulses recorded = %x", unsigned(merged->pulses.size()));
  showmsg(message, kTextColumn, kResultTextY);

  std::vector<int64_t> values;
  values.reserve(merged->pulses.size());
  for (const PassPulse& p : merged->pulses)
    values.push_back(p.units);
  if (!write_tap_values(file.release(), values, options.platform, options.video))
    fail(kExitOutputFile, format("Couldn't write output file %s!\n", name));
  bool raw_written =
      !raw || write_raw_lengths(*raw, lengths_of(*merged),
                                dmp_holds_half_waves(last_capture_edges(), tapvers), options);

  console_out(alignment_lines(*merged, passes));
  PulseUncertainty u = uncertainty_of(*merged, passes);
  console_out(merged_uncertainty_line(u, merged->passes.size()));
  if (automatic) console_out(one_pass_ends_line(pulses, *merged, frequency));
  if (merged->contradictions > 0) console_out(contradiction_line(merged->contradictions));
  if (!u.pulses.empty() || u.lost_spots > 0) console_out(machine().timing_setup_lines());
  if (options.uncertain_list &&
      !write_uncertain_list(options.uncertain_list, u, {raw != nullptr, placed_edges(*merged)}))
    fail(kExitOutputFile,
         format("Couldn't write the list of uncertain pulses %s!\n", options.uncertain_list));
  return raw_written;
}

}  // namespace dubrec
