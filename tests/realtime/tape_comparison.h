// A recording compared with the TAP file that was played into it, pulse by pulse after the
// time-domain alignment (tap_alignment.h), and what a C64 would load from each.
//
// The recording holds full waves (the C64S interface times falls) or half waves (the X
// cables time every edge, in every TAP version); each recorded pulse is compared with the
// source's full wave or half wave that it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "realtime/rom_blocks.h"
#include "realtime/uncertain_list.h"
#include "tap/tap_reader.h"

namespace dubrec::realtime {

enum class Waves { full, half };

struct TapeComparison {
  Waves waves = Waves::full;
  size_t source_pieces = 0;  // source full waves or half waves
  size_t recorded_pulses = 0;
  // Recorded pulses before the first and after the last edge matched: the silence before
  // the signal and after it.
  size_t leading = 0, trailing = 0;
  // Source edges before the first and after the last one matched: not in the recording
  // (the first edge of a recording that starts in silence ends up inside its first pulse).
  size_t source_edges_before = 0, source_edges_after = 0;

  size_t compared = 0;  // recorded pulses that stand for one source piece each
  size_t exact = 0, off_by_1 = 0, off_by_more = 0;  // within 0.5, 1.5, beyond
  size_t off_by_more_than_2 = 0;                    // of off_by_more: beyond 2.5
  double worst = 0;                                 // recorded minus source, units
  size_t worst_pulse = 0;                           // its index in the recording
  size_t missing = 0;  // source edges between the first and last matched that went unseen
  size_t extra = 0;    // recorded edges that match no source edge
  size_t resyncs = 0;

  // Per recorded pulse: recorded minus source in TAP units, or nullopt where the pulse
  // is no single source piece (around a missing or extra edge, and the silences).
  std::vector<std::optional<double>> deviation;
  // Per recorded pulse: not within a unit of its source piece, or no single source piece;
  // the silences before and after the signal are never errors.
  std::vector<bool> error;
  std::vector<double> start_s;  // per recorded pulse: when it begins, in the recording

  RomBlocks source_rom, recorded_rom;
};

// `waves`: nullopt to tell from the pulse lengths. Recorded pulses are taken in units of
// the source's clock.
TapeComparison compare_tapes(const TapFile& source, const TapFile& recorded,
                             std::optional<Waves> waves);

// How the list of uncertain pulses that came with a recording covers its errors.
struct MarkCheck {
  size_t marks = 0;
  size_t marked_errors = 0;              // errors the list names
  size_t unmarked_errors = 0;            // errors it does not name
  std::optional<size_t> first_unmarked;  // the first of them, in the recording
  size_t marks_on_good = 0;              // named pulses that were within a unit after all
  // Named pulses compared one to one that were off by more than their stated uncertainty
  // plus the unit of rounding.
  size_t understated = 0;
  std::string error;  // a mark beyond the recording
};
MarkCheck check_marks(const TapeComparison& c, const std::vector<UncertainPulse>& marks);

}  // namespace dubrec::realtime
