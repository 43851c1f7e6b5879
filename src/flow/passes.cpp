#include "flow/passes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/exit_error.h"
#include "base/interval.h"
#include "base/settings.h"
#include "capture/capture_state.h"
#include "capture/recorders.h"
#include "display/alignment.h"
#include "flow/timing_lines.h"
#include "hw/console.h"
#include "hw/machine.h"
#include "hw/stop_request.h"
#include "merge/pass_merge.h"
#include "tap/convert.h"
#include "tap/pulse_uncertainty.h"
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

Pass pass_of(const uint8_t* buffer, int32_t intervals, const BlindSpotLog& spots) {
  const EntryLayout layout = last_capture_edges();
  std::vector<TapItem> items = convert_to_items(buffer, intervals, frequency, layout, tapvers);
  PulseUncertainty u = find_uncertain_pulses(buffer, intervals, frequency, layout, tapvers, spots);
  Pass pass;
  pass.pulses.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    pass.pulses[i].units = items[i].value;
  for (const UncertainPulse& p : u.pulses)
    pass.pulses[p.index].uncertain = uint32_t(std::min<uint64_t>(p.units, UINT32_MAX));
  pass.spots = u.spots;
  pass.lost_spots = u.lost_spots;
  return pass;
}

size_t uncertain_in(const PassPulses& pulses) {
  return size_t(std::count_if(pulses.begin(), pulses.end(),
                              [](const PassPulse& p) { return p.uncertain > 0; }));
}

std::string pass_line(int k, int n, const PassPulses& pulses) {
  return format("Pass %d of %d: %zu pulses, %zu may be off by more than one TAP unit.\n", k, n,
                pulses.size(), uncertain_in(pulses));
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

// Captures one pass; false when the user asked to stop before it began.
bool capture_pass(uint16_t port, uint8_t* buffer, BlindSpotLog& spots, uint8_t*& end) {
  BlindSpotNotesScope notes(spots);
  end = recorder_for_cable(cable)(port, buffer);
  if (end == buffer && stop_requested()) {
    // Taken note of: the recording so far is written, as after a stop in a capture.
    clear_stop_request();
    return false;
  }
  return true;
}

}  // namespace

void record_passes(uint16_t port, uint8_t* buffer, size_t size, BlindSpotLog& spots,
                   std::FILE* output, const char* name, const RunOptions& options) {
  std::unique_ptr<std::FILE, FileCloser> file(output);
  const int n = options.passes;
  std::vector<Pass> passes;
  for (int k = 1; k <= n; ++k) {
    if (k > 1) console_out(format("Rewind the tape and press <PLAY> for pass %d of %d!\n", k, n));
    uint8_t* end = buffer;
    if (!capture_pass(port, buffer, spots, end)) break;
    bool stopped = last_window_was_stopped();
    int32_t intervals = pulse_count(buffer, end);
    if (capture_filled_buffer(buffer, end, size))
      showmsg("Buffer full, recording stopped", kTextColumn, kBufferFullTextY);
    if (intervals < 1) {
      if (k == 1) {
        showmsg("No pulses recorded", kTextColumn, kResultTextY);
        fail(kExitNoPulses, "");
      }
      console_out(format("Pass %d of %d: no pulses, left out.\n", k, n));
      if (stopped) break;
      continue;
    }
    try {
      passes.push_back(pass_of(buffer, intervals, spots));
      passes.back().number = k;
    } catch (const std::bad_alloc&) {
      if (k == 1) fail(kExitBuffer, "Couldn't allocate buffer memory!\n");
      console_out(
          format("Pass %d of %d: no memory left to keep it: left out, and no more "
                 "passes.\n",
                 k, n));
      break;
    }
    console_out(pass_line(k, n, passes.back().pulses));
    if (stopped) break;
  }
  machine().give_up_rights();

  std::vector<PassPulses> pulses;
  for (Pass& p : passes)
    pulses.push_back(std::move(p.pulses));
  MergedPasses merged = merge_passes(pulses);
  char message[kTextBufferSize];
  std::snprintf(message, sizeof message, "Pulses recorded = %x", unsigned(merged.pulses.size()));
  showmsg(message, kTextColumn, kResultTextY);

  std::vector<int64_t> values;
  values.reserve(merged.pulses.size());
  for (const PassPulse& p : merged.pulses)
    values.push_back(p.units);
  if (!write_tap_values(file.release(), values, options.platform, options.video))
    fail(kExitOutputFile, format("Couldn't write output file %s!\n", name));

  console_out(alignment_lines(merged, passes));
  PulseUncertainty u = uncertainty_of(merged, passes);
  console_out(merged_uncertainty_line(u, merged.passes.size()));
  if (!u.pulses.empty() || u.lost_spots > 0) console_out(machine().timing_setup_lines());
  if (options.uncertain_list && !write_uncertain_list(options.uncertain_list, u))
    fail(kExitOutputFile,
         format("Couldn't write the list of uncertain pulses %s!\n", options.uncertain_list));
}

}  // namespace dubrec
