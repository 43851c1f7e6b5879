#include "flow/timing_lines.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "base/units.h"
#include "flow/output_file.h"
#include "hw/console.h"

namespace dubrec {
namespace {

// This many tape times are shown; the rest are counted.
constexpr size_t kTimesShown = 5;
constexpr double kMicrosecondsPerSecond = 1e6;

double seconds_of(uint64_t ticks) {
  return double(ticks) / double(kTimerHz);
}

}  // namespace

std::string tape_time(double seconds) {
  long tenths = long(seconds * 10.0 + 0.5);
  return format("%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string uncertainty_line(const PulseUncertainty& u) {
  if (u.pulses.empty() && u.lost_spots == 0)
    return format(
        "Timing: every pulse is exact to one TAP unit (the port was never out of sight for more "
        "than %.0f us).\n",
        u.longest_window_seconds * kMicrosecondsPerSecond + 0.5);
  std::string line;
  if (!u.pulses.empty()) {
    size_t n = u.pulses.size();
    line = format(
        "Timing: %zu pulse%s may be off by more than one TAP unit, by up to %llu, where "
        "the PC looked away from the port: at ",
        n, n == 1 ? "" : "s", static_cast<unsigned long long>(u.worst_units()));
    // The places on the tape, each once: neighbouring pulses share a blind spot.
    std::vector<std::string> places;
    for (const UncertainPulse& p : u.pulses) {
      std::string at = tape_time(seconds_of(p.start_ticks));
      if (places.empty() || places.back() != at) places.push_back(at);
    }
    for (size_t i = 0; i < places.size() && i < kTimesShown; ++i)
      line += (i ? ", " : "") + places[i];
    if (places.size() > kTimesShown)
      line += format(" and %zu more place%s", places.size() - kTimesShown,
                     places.size() - kTimesShown == 1 ? "" : "s");
    line += ".\n";
  }
  if (u.lost_spots > 0) {
    std::string after =
        u.pulses.empty() ? "the start" : tape_time(seconds_of(u.pulses.back().start_ticks));
    line += format(
        "Timing: %llu more blind spots than could be noted: pulses after %s may be off "
        "unlisted.\n",
        static_cast<unsigned long long>(u.lost_spots), after.c_str());
  }
  return line;
}

bool write_uncertain_list(const std::string& path, const PulseUncertainty& u) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(open_for_writing(path.c_str(), true, this_file_writer()));
  if (!f) return false;
  bool ok = std::fprintf(f.get(),
                         "# dubrec: pulses that blind spots of the PC may have put off by more "
                         "than one TAP unit\n"
                         "# pulse (from 0, in the order of the TAP file) | start on the tape in "
                         "seconds | by up to this many TAP units\n") > 0;
  if (u.lost_spots > 0)
    ok &= std::fprintf(f.get(), "# %llu blind spots more could not be noted: the list is short\n",
                       static_cast<unsigned long long>(u.lost_spots)) > 0;
  for (const UncertainPulse& p : u.pulses)
    ok &= std::fprintf(f.get(), "%u %.6f %llu\n", p.index, seconds_of(p.start_ticks),
                       static_cast<unsigned long long>(p.units)) > 0;
  ok &= std::fflush(f.get()) == 0 && !std::ferror(f.get());
  return std::fclose(f.release()) == 0 && ok;
}

}  // namespace dubrec
