#include "check/turbo/short_pilots.h"

#include <algorithm>

namespace dubrec {
namespace {

size_t frame_of(const TurboFormat& f) {
  return f.pilot == Pilot::byte ? 8u + f.lead_bits : 1u;
}

}  // namespace

bool has_short_pilot(const TurboFormat& f) {
  return f.pilot != Pilot::from_boot && f.min_pilot * frame_of(f) < kPeriodicRun;
}

ShortPilots::ShortPilots(const TapeUnits& tape, size_t end, std::span<const TurboFormat> formats,
                         std::span<const TurboClasses> nominal, double clock_ratio)
    : t_(tape), end_(end), formats_(formats), nominal_(nominal), ratio_(clock_ratio) {
  for (size_t f = 0; f < formats.size(); ++f)
    if (has_short_pilot(formats[f])) rows_.push_back({f, 0, 0, std::nullopt});
}

// The rows go along the tape side by side, a piece at a time, so that they look at units
// the tape's window holds.
constexpr size_t kPiece = 8192;

std::optional<ShortCandidate> ShortPilots::earliest(size_t from, size_t stop) {
  for (size_t piece = from; piece < stop;) {
    piece = std::min(stop, piece + kPiece);
    std::optional<ShortCandidate> best;
    for (Searched& s : rows_) {
      std::optional<PilotFound> p = first(s, from, piece);
      if (p && (!best || p->begin < best->pilot.begin)) best = ShortCandidate{s.row, *p};
    }
    if (best) return best;
  }
  return std::nullopt;
}

void ShortPilots::reject(const ShortCandidate& c) {
  for (Searched& s : rows_)
    if (s.row == c.row) {
      s.found.reset();
      s.until = std::max(c.pilot.after, c.pilot.begin + 1);
    }
}

std::optional<PilotFound> ShortPilots::first(Searched& s, size_t from, size_t stop) {
  if (from < s.from || (s.found && s.found->begin < from)) s = {s.row, from, from, std::nullopt};
  if (s.found) return s.found->begin < stop ? s.found : std::nullopt;
  s.until = std::max(s.until, from);
  if (s.until >= stop) return std::nullopt;
  s.found = find(s.row, s.until, stop);
  if (!s.found) s.until = stop;
  return s.found;
}

// A pilot needs a run of pulses of one kind: for a byte pilot, pulses that fit the format
// from its second byte on (the first may come in with a misfit); for a bit pilot, pulses
// of its bit. Only such runs are searched pulse by pulse.
std::optional<PilotFound> ShortPilots::find(size_t row, size_t at, size_t stop) const {
  const TurboFormat& format = formats_[row];
  const TurboClasses& c = nominal_[row];
  PilotSearch search{t_, end_, format, c, ratio_};
  const bool byte = format.pilot == Pilot::byte;
  const size_t frame = frame_of(format);
  uint8_t low = c.low(), high = c.high();
  size_t run = (format.min_pilot - 1u) * frame;
  if (!byte) {
    bool one = format.pilot == Pilot::bit_one;
    low = one ? c.threshold() : 0;
    high = one ? uint8_t(kPauseUnit - 1) : uint8_t(c.threshold() - 1);
    run = format.min_pilot;
  }
  size_t run_from = at;
  while (at < stop) {
    std::optional<UnitRun> r;
    if (run > 0) {
      r = next_unit_run(t_, run_from, stop + frame, end_, low, high, run);
      if (!r) return std::nullopt;
    } else {
      r = UnitRun{at, stop};  // nothing to look for first
    }
    size_t lo = std::max(at, r->begin >= frame ? r->begin - frame : 0);
    size_t hi = std::min(stop, r->end);
    std::optional<PilotFound> p;
    if (lo < hi) {
      size_t walked = 0;
      p = byte ? find_byte_pilot(search, lo, hi, format.pilot_byte, format.min_pilot)
               : find_bit_pilot(search, lo, hi, format.min_pilot, walked);
    }
    if (p && p->count * frame < kPeriodicRun) return p;
    if (p) {
      at = run_from = std::max(p->after, p->begin + 1);
    } else {
      if (run == 0) return std::nullopt;
      run_from = std::max(r->end, run_from + 1);
    }
  }
  return std::nullopt;
}

}  // namespace dubrec
