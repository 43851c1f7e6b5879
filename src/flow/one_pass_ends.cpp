#include "flow/one_pass_ends.h"

#include <algorithm>

#include "flow/timing_lines.h"
#include "hw/console.h"

namespace dubrec {
namespace {

// Units from the first pass's start to its boundary `j`.
double units_to(const PassPulses& pulses, size_t j) {
  double units = 0;
  for (size_t i = 0; i < j && i < pulses.size(); ++i)
    units += double(pulses[i].units);
  return units;
}

// "1234 pulses ... were", "1 pulse ... was".
std::string pulses_text(size_t n) {
  return n == 1 ? std::string("1 pulse") : format("%zu pulses", n);
}
const char* were(size_t n) {
  return n == 1 ? "was" : "were";
}

std::string uncertain_text(const OnePassStretch& s) {
  return s.uncertain == 0 ? std::string() : format(", %zu of them uncertain", s.uncertain);
}

}  // namespace

OnePassEnds one_pass_ends(const std::vector<PassPulses>& passes, const MergedPasses& merged,
                          uint32_t frequency) {
  OnePassEnds ends;
  if (passes.size() < 2 || frequency == 0) return ends;
  const PassPulses& first = passes[0];
  // The boundaries that some other pass played: the earliest start and the latest end.
  bool any = false;
  size_t from = first.size(), to = 0;
  for (size_t k = 1; k < merged.passes.size(); ++k) {
    const PassMergeInfo& info = merged.passes[k];
    if (!info.aligned || !info.tied) continue;
    any = true;
    from = std::min(from, info.first_tied);
    to = std::max(to, info.last_tied);
  }
  if (!any) return ends;
  // On the merged pulses by time: a merge may count waves in a stretch otherwise than the
  // first pass did, but it keeps the first pass's times.
  const double start_units = units_to(first, from), end_units = units_to(first, to);
  const PassPulses& m = merged.pulses;
  double at = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    bool inner = i > 0 && i + 1 < m.size();
    OnePassStretch* s = at < start_units ? &ends.start : at >= end_units ? &ends.end : nullptr;
    if (s && inner) {
      ++s->pulses;
      if (m[i].uncertain > 0) ++s->uncertain;
    }
    at += double(m[i].units);
  }
  ends.start.seconds = start_units / frequency;
  ends.end.seconds = end_units / frequency;
  return ends;
}

std::string one_pass_ends_line(const OnePassEnds& ends) {
  const OnePassStretch &s = ends.start, &e = ends.end;
  if (s.pulses == 0 && e.pulses == 0) return {};
  std::string line;
  if (s.pulses > 0)
    line = format(
        "The first %s of the tape (up to %s%s) %s played by pass 1 only: the other "
        "passes started further into the tape, and a rewind to the very start would "
        "reach them",
        pulses_text(s.pulses).c_str(), tape_time(s.seconds).c_str(), uncertain_text(s).c_str(),
        were(s.pulses));
  if (e.pulses > 0) {
    line += line.empty() ? "The last " : "; the last ";
    line += format("%s (from %s%s) %s played by pass 1 only: the other passes ended before them",
                   pulses_text(e.pulses).c_str(), tape_time(e.seconds).c_str(),
                   uncertain_text(e).c_str(), were(e.pulses));
  }
  return line + ".\n";
}

std::string one_pass_ends_line(const std::vector<PassPulses>& passes, const MergedPasses& merged,
                               uint32_t frequency) {
  return one_pass_ends_line(one_pass_ends(passes, merged, frequency));
}

}  // namespace dubrec
