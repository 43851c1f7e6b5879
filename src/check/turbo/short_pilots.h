// Pilots too short for a periodic stretch to show them (a few bytes, a dozen bits): where
// they may begin, for the formats that have them, searched once along a stretch of tape.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "check/tape_units.h"
#include "check/turbo/format.h"
#include "check/turbo/pilot.h"
#include "check/turbo/reader.h"

namespace dubrec {

// Whether a format's shortest pilot is under kPeriodicRun pulses.
bool has_short_pilot(const TurboFormat& f);

struct ShortCandidate {
  size_t row = 0;  // into the formats
  PilotFound pilot;
};

class ShortPilots {
 public:
  // `formats` and `nominal` (their lengths at the tape's clock) by row; they outlive this.
  ShortPilots(const TapeUnits& tape, size_t end, std::span<const TurboFormat> formats,
              std::span<const TurboClasses> nominal, double clock_ratio);

  // Of the short pilots that begin in [from, stop), the earliest (of two at one place, the
  // first row's). A pilot long enough for a stretch is none of them: the table's order
  // decides who reads it. Calls whose `from` does not go back reuse what the ones before
  // them searched, so that a stretch of tape is searched once.
  std::optional<ShortCandidate> earliest(size_t from, size_t stop);
  // That candidate did not read: look past it.
  void reject(const ShortCandidate& c);

 private:
  // What is known of one row: no pilot begins in [from, until) but `found`, if any.
  struct Searched {
    size_t row = 0;
    size_t from = 0, until = 0;
    std::optional<PilotFound> found;
  };
  std::optional<PilotFound> first(Searched& s, size_t from, size_t stop);
  std::optional<PilotFound> find(size_t row, size_t at, size_t stop) const;

  const TapeUnits& t_;
  size_t end_;
  std::span<const TurboFormat> formats_;
  std::span<const TurboClasses> nominal_;
  double ratio_;
  std::vector<Searched> rows_;
};

}  // namespace dubrec
