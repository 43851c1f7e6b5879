// What the user is told after a capture about the blind spots of the PC: how many pulses
// they may have spoiled and where on the tape, and the list that -u writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tap/pulse_uncertainty.h"

namespace dubrec {

// Tape time as m:ss.s.
std::string tape_time(double seconds);

// "at 0:03.2, 0:07.9 and 3 more places": where on the tape the pulses of `u` lie.
std::string uncertain_places(const PulseUncertainty& u);

// One line: every pulse exact to one TAP unit, or how many may be off, by how much and
// where the first few are.
std::string uncertainty_line(const PulseUncertainty& u);

// The same for the merge of `passes` passes: the pulses uncertain in every pass.
std::string merged_uncertainty_line(const PulseUncertainty& u, size_t passes);

// A pulse whose ending edge a merge of passes placed in the middle of what the passes'
// readings left open, and how wide that was.
struct PlacedEdge {
  uint32_t index = 0;        // of the pulse the edge ends
  uint64_t start_ticks = 0;  // where the pulse starts on the tape
  double window_units = 0;   // the width the edge was placed in, TAP units
};

// What the list says beside the pulses of the TAP file: with -r, that the numbers count the
// raw file's pulses too; after passes, where the merge placed edges.
struct ListNotes {
  bool raw_file = false;
  std::vector<PlacedEdge> placed;
};

// The pulses of `u`, one a line: index in the file, start on the tape in seconds, how far
// off in TAP units; '#' lines explain, and "# placed" lines give the placed edges. False when
// the file cannot be written whole.
bool write_uncertain_list(const std::string& path, const PulseUncertainty& u,
                          const ListNotes& notes = {});

}  // namespace dubrec
