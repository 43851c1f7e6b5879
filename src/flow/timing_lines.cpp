/*
 * Turns the pulse uncertainty of a capture into text for the user: a one-line summary for a single
 * capture or a merge of passes, and a list file with one line per uncertain pulse. Both summaries
 * follow the same path: they pick a wording by whether pulses or unnoted blind spots exist, have
 * the places on the tape written as rounded times, and append a warning about spots that found no
 * room. The list file instead keeps start times in seconds with six decimals. Nothing is shared
 * between calls.
 */
#include "flow/timing_lines.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "base/units.h"
#include "flow/output_file.h"
#include "hw/console.h"

namespace dubrec {
namespace {

// This many places on the tape are shown; the rest are counted.
constexpr size_t kPlacesShown = 5;
constexpr double kMicrosecondsPerSecond = 1e6;

// Both sides become doubles before the division, since an integer division would drop the fraction
// of a second.
double seconds_of(uint64_t ticks) {
  return double(ticks) / double(kTimerHz);
}

}  // namespace

// Each place once (neighbouring pulses share a blind spot).
std::string uncertain_places(const PulseUncertainty& u) {
  std::vector<std::string> places;
  for (const UncertainPulse& p : u.pulses) {
    std::string at = tape_time(seconds_of(p.start_ticks));
    // Compares the rendered text with the last place only, so pulses within the same tenth of a
    // second merge as long as they follow each other in `u.pulses`.
    if (places.empty() || places.back() != at) places.push_back(at);
  }
  std::string text = "at ";
  for (size_t i = 0; i < places.size() && i < kPlacesShown; ++i)
    text += (i ? ", " : "") + places[i];
  // The comparison comes first because the sizes are unsigned and would wrap below zero. With 7
  // places, 5 are printed and " and 2 more places" follows.
  size_t more = places.size() > kPlacesShown ? places.size() - kPlacesShown : 0;
  if (more > 0) text += format(" and %zu more place%s", more, more == 1 ? "" : "s");
  return text;
}

namespace {

std::string pulses_text(size_t n) {
  return format("%zu pulse%s", n, n == 1 ? "" : "s");
}

// Blind spots beyond the room of the notes: the list ends where the room did.
std::string lost_spots_line(const PulseUncertainty& u) {
  // The empty string lets callers append the result without a check of their own.
  if (u.lost_spots == 0) return {};
  std::string after =
      u.pulses.empty() ? "the start" : tape_time(seconds_of(u.pulses.back().start_ticks));
  return format(
      "Timing: %llu more blind spots than could be noted: pulses after %s may be off "
      "unlisted.\n",
      static_cast<unsigned long long>(u.lost_spots), after.c_str());
}

}  // namespace

std::string tape_time(double seconds) {
  // Rounding to whole tenths before splitting lets a carry reach the minutes: 59.96 s gives 600
  // tenths and so 1:00.0, not 0:60.0.
  long tenths = long(seconds * 10.0 + 0.5);
  return format("%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string uncertainty_line(const PulseUncertainty& u) {
  // The 0.5 added before %.0f pushes the bound up: a longest window of 12.3 us is printed as 13.
  if (u.pulses.empty() && u.lost_spots == 0)
    return format(
        "Timing: every pulse is exact to one TAP unit (the port was never out of sight for more "
        "than %.0f us).\n",
        u.longest_window_seconds * kMicrosecondsPerSecond + 0.5);
  std::string line;
  // With lost spots but no listed pulses this part stays empty, and the warning alone is returned.
  if (!u.pulses.empty())
    line = format(
        "Timing: %s may be off by more than one TAP unit, by up to %llu, where the PC "
        "looked away from the port: %s.\n",
        pulses_text(u.pulses.size()).c_str(), static_cast<unsigned long long>(u.worst_units()),
        uncertain_places(u).c_str());
  return line + lost_spots_line(u);
}

std::string merged_uncertainty_line(const PulseUncertainty& u, size_t passes) {
  // -p auto ends after one pass when the user says so, or when it left nothing uncertain.
  if (passes == 1 && u.pulses.empty() && u.lost_spots == 0)
    return "Timing: every pulse is exact to one TAP unit.\n";
  if (passes == 1)
    return format("Timing: %s may be off by more than one TAP unit, by up to %llu: %s.\n",
                  pulses_text(u.pulses.size()).c_str(),
                  static_cast<unsigned long long>(u.worst_units()), uncertain_places(u).c_str()) +
           lost_spots_line(u);
  if (u.pulses.empty() && u.lost_spots == 0)
    return format(
        "Merged: every pulse is exact to one TAP unit in at least one of the %zu "
        "passes.\n",
        passes);
  std::string line;
  if (!u.pulses.empty())
    line = format(
        "Merged: %s may be off by more than one TAP unit in every pass, by up to %llu: "
        "%s.\n",
        pulses_text(u.pulses.size()).c_str(), static_cast<unsigned long long>(u.worst_units()),
        uncertain_places(u).c_str());
  return line + lost_spots_line(u);
}

bool write_uncertain_list(const std::string& path, const PulseUncertainty& u,
                          const ListNotes& notes) {
  // Closes the file on an early exit, such as an exception; unique_ptr does not call it for a null
  // pointer.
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
  // From here on `ok &=` still runs each write after a failure, while one failure keeps the result
  // false.
  if (notes.raw_file)
    ok &= std::fprintf(f.get(),
                       "# the pulse numbers count the pulses of the DMP file (-r) too, a chain of "
                       "samples as one pulse\n") > 0;
  if (!notes.placed.empty())
    ok &=
        std::fprintf(f.get(),
                     "# placed (pulse | start in seconds | TAP units): the merge of the passes "
                     "put the edge that ends this pulse in the middle of a window this wide\n") > 0;
  for (const PlacedEdge& p : notes.placed)
    ok &= std::fprintf(f.get(), "# placed %u %.6f %.2f\n", p.index, seconds_of(p.start_ticks),
                       p.window_units) > 0;
  if (u.lost_spots > 0)
    ok &= std::fprintf(f.get(), "# %llu blind spots more could not be noted: the list is short\n",
                       static_cast<unsigned long long>(u.lost_spots)) > 0;
  for (const UncertainPulse& p : u.pulses)
    ok &= std::fprintf(f.get(), "%u %.6f %llu\n", p.index, seconds_of(p.start_ticks),
                       static_cast<unsigned long long>(p.units)) > 0;
  // Output is buffered, so a full disk may show only when the buffer is flushed.
  ok &= std::fflush(f.get()) == 0 && !std::ferror(f.get());
  // release() gives up ownership, so the file is not closed twice and the result of the close
  // counts too.
  return std::fclose(f.release()) == 0 && ok;
}

}  // namespace dubrec
