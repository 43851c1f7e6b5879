// Which pulses of a TAP file the blind spots of its capture may have spoiled, and by how
// much. An edge timed just after a blind spot may be late by up to the spot's window, so the
// pulses on both sides of it are uncertain; a window longer than the shortest half wave of
// the capture may also have hidden whole waves, so the pulse it lies in is uncertain too.
// Every other pulse is exact to one TAP unit.
#pragma once

#include <cstdint>
#include <vector>

#include "base/blind_spot.h"
#include "tap/convert.h"

namespace dubrec {

struct UncertainPulse {
  uint32_t index = 0;        // among the pulses of the file, in their order, from 0
  uint64_t start_ticks = 0;  // where on the tape it starts: timer ticks from the first entry
  uint64_t units = 0;        // how far it may be off, in TAP units, rounded up
  // What the blind spots did, for a merge of passes: the edge that ends the pulse may be late
  // by up to this many TAP units (exact, not rounded; 0: timed well), and waves may hide in it.
  double end_late = 0;
  bool may_hide = false;
};

struct PulseUncertainty {
  std::vector<UncertainPulse> pulses;  // ascending index
  uint64_t spots = 0;                  // blind spots noted in the capture
  uint64_t lost_spots = 0;             // blind spots beyond the log's room: not placed
  // The longest view back of any timer reading, in seconds.
  double longest_window_seconds = 0;
  // The worst of `pulses`, in TAP units (0 when there are none).
  uint64_t worst_units() const;
};

// The pulses that the file of `version` holds for the capture (entries 0..pulse_count of
// `buffer`, conversion as convert_capture) and that the blind spots of `log` make uncertain.
PulseUncertainty find_uncertain_pulses(const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                                       const EntryLayout& layout, int32_t version,
                                       const BlindSpotLog& log);

}  // namespace dubrec
