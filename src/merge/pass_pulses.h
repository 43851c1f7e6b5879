// The pulses of one pass of a tape, as the merge sees them: lengths in TAP units, each with
// how far it may be off (0: exact to one unit), and what a blind spot did to it.
#pragma once

#include <cstdint>
#include <vector>

namespace dubrec {

struct PassPulse {
  int64_t units = 0;
  uint32_t uncertain = 0;  // TAP units it may be off by more than one; 0 when it cannot
  // A blind spot can only make an edge late: the edge that ends this pulse came at most
  // this many TAP units before it was timed (0: timed well).
  float end_late = 0;
  // The exact length minus `units`, from the timer's ticks (0 where not known).
  float fraction = 0;
  // A blind spot inside it was longer than the shortest half wave: waves may hide in it.
  bool may_hide = false;
  // A merge put the edge that ends it in the middle of the window the passes left open
  // (end_late wide), where no pass had timed it well.
  bool placed = false;
  bool operator==(const PassPulse&) const = default;
};

using PassPulses = std::vector<PassPulse>;

// The length as timed, before the rounding to whole units.
inline double exact_units(const PassPulse& p) {
  return double(p.units) + double(p.fraction);
}

}  // namespace dubrec
