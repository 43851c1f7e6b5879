// What the user is told after a capture about the blind spots of the PC: how many pulses
// they may have spoiled and where on the tape, and the list that -u writes.
#pragma once

#include <string>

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

// The pulses of `u`, one a line: index in the file, start on the tape in seconds, how far
// off in TAP units; '#' lines explain. False when the file cannot be written whole.
bool write_uncertain_list(const std::string& path, const PulseUncertainty& u);

}  // namespace dubrec
