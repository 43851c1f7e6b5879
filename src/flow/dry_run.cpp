#include "flow/dry_run.h"

#include <algorithm>

#include "base/blind_spot.h"
#include "base/exit_error.h"
#include "base/settings.h"
#include "capture/timer.h"
#include "flow/port_lookup.h"
#include "flow/run.h"
#include "hw/console.h"
#include "hw/machine.h"
#include "hw/stop_request.h"

namespace dubrec {
namespace {

// Where a port would be, for a PC that has none: the one LPT1 has on most PCs.
constexpr uint16_t kUsualLpt1Base = 0x378;
constexpr int32_t kCableX1541 = 1;
// Room for this many blind spots per second of a dry run (a busy virtual machine shows some
// hundreds), at most 2^20.
constexpr size_t kSpotsPerSecond = 4096;
constexpr size_t kMostSpots = size_t(1) << 20;

// A tape in the standard ROM format, for what a blind spot costs: its waves are short,
// medium and long, on average about halfway between short and medium; its shortest half
// wave is half a short one. In TAP units.
constexpr double kMeanWaveUnits = (0x30 + 0x42) / 2.0;
constexpr double kShortestHalfWaveUnits = 0x30 / 2.0;
constexpr double kLongSpotSeconds = 100e-6;
constexpr double kSecondsPerMinute = 60;
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr double kMsPerSecond = 1e3;

// The capture's quiet pass, over and over: the port read, the timer read. Returns the
// seconds it ran, from the timer's own count.
double run_passes(uint16_t lines, int32_t seconds) {
  const uint64_t target = uint64_t(seconds) * kTimerHz;
  uint64_t ticks = 0;
  TimingWindowGuard window;
  start_timer();
  disable();
  TimerReading first = read_timer();
  uint16_t last = uint16_t(first.high << 8 | first.low);
  while (ticks < target && !stop_requested()) {
    (void)inp(lines);
    TimerReading r = read_timer();
    uint16_t now = uint16_t(r.high << 8 | r.low);
    ticks += uint16_t(last - now);
    last = now;
  }
  enable();
  return double(ticks) / kTimerHz;
}

struct DryFigures {
  double seconds = 0;
  uint64_t spots = 0;
  uint64_t long_spots = 0;  // over 100 us
  double longest = 0;       // seconds
  double uncertain_per_minute = 0;
  double share = 0;  // of the pulses
};

// What the spots would have cost a recording of a standard tape: an edge falls into a spot of
// w with the chance w over a wave and spoils the pulses on both sides of it; a spot longer
// than a half wave may also hide waves in the pulse it lies in.
DryFigures figures_of(const BlindSpotLog& log, double seconds) {
  DryFigures f;
  f.seconds = seconds;
  f.spots = log.spots().size() + log.lost();
  f.longest = double(log.longest()) / double(log.units_per_second);
  double wave = kMeanWaveUnits / frequency;
  double half = kShortestHalfWaveUnits / frequency;
  double uncertain = 0;
  for (const BlindSpot& spot : log.spots()) {
    double w = double(spot.window) / double(log.units_per_second);
    if (w > kLongSpotSeconds) ++f.long_spots;
    uncertain += 2 * std::min(1.0, w / wave) + (w > half ? 1 : 0);
  }
  if (seconds > 0) {
    f.uncertain_per_minute = uncertain * kSecondsPerMinute / seconds;
    f.share = f.uncertain_per_minute / (kSecondsPerMinute / wave);
  }
  return f;
}

void report(const DryFigures& f, const BlindSpotLog& log) {
  console_out(
      format("Dry run: %.1f s of capture passes, %llu blind spots over one TAP unit "
             "(%.1f us), %llu over 100 us, the longest %.0f us.\n",
             f.seconds, static_cast<unsigned long long>(f.spots),
             double(log.threshold) * kMicrosecondsPerSecond / double(log.units_per_second),
             static_cast<unsigned long long>(f.long_spots), f.longest * kMicrosecondsPerSecond));
  if (log.lost() > 0)
    console_out(
        format("Dry run: %llu of them found no room to be measured; the figures below "
               "leave them out.\n",
               static_cast<unsigned long long>(log.lost())));
  console_out(
      format("Expected on a tape in the standard format: about %.3f%% of the pulses "
             "uncertain, %.0f in each minute of tape.\n",
             f.share * 100, f.uncertain_per_minute));
  console_out(machine().cpu_choice_lines());
  console_out(machine().timing_setup_lines());
}

// The look a recording takes at the CPUs while the user reaches for PLAY, in full; the
// passes then run on the CPU it chose.
void compare_cpus() {
  unsigned ms = machine().begin_cpu_probe();
  if (ms == 0) return;
  console_out(format("Dry run: comparing the CPUs for %.1f s first...\n", ms / kMsPerSecond));
  delay(ms);
}

}  // namespace

int dry_run(const RunOptions& options) {
  std::optional<PortPlace> place = find_run_port(options);
  uint16_t base = place ? capture_base(place->base) : kUsualLpt1Base;
  if (place) {
    console_out(port_line(*place));
    machine().open_port(*place, cable);
    std::string setup = machine().port_setup_lines();
    if (!setup.empty()) console_out(setup);
  } else {
    console_out(
        format("LPT%d doesn't exist on your machine: the dry run reads the timer "
               "alone, which leaves out the time of the port reads.\n",
               options.lptnum));
    machine().open_no_port(base, cable);
  }
  uint16_t lines = uint16_t(base + (cable == kCableX1541 ? kControlOffset : kStatusOffset));
  size_t room = std::min(kMostSpots, size_t(options.dry_run_seconds) * kSpotsPerSecond);
  BlindSpotLog log;
  try {
    log = BlindSpotLog(room);
  } catch (const std::bad_alloc&) {
    fail(kExitBuffer, "Couldn't allocate buffer memory!\n");
  }
  compare_cpus();
  console_out(format("Dry run: %d s of capture passes without a tape (Ctrl-C ends it)...\n",
                     options.dry_run_seconds));
  // A buffer as a recording takes it, so that its locking shows in the set-up line.
  uint8_t* buffer = machine().allocate_capture_buffer(buffersize);
  if (!buffer) fail(kExitBuffer, "Couldn't allocate buffer memory!\n");
  double seconds;
  {
    StopSignalScope signals;
    BlindSpotNotesScope notes(log);
    seconds = run_passes(lines, options.dry_run_seconds);
  }
  machine().give_up_rights();
  machine().release_capture_buffer(buffer, buffersize);
  report(figures_of(log, seconds), log);
  return kExitOk;
}

}  // namespace dubrec
