// The pulses of one pass of a tape, as the merge sees them: lengths in TAP units, each with
// how far it may be off (0: exact to one unit).
#pragma once

#include <cstdint>
#include <vector>

namespace dubrec {

struct PassPulse {
  int64_t units = 0;
  uint32_t uncertain = 0;  // TAP units it may be off by more than one; 0 when it cannot
  bool operator==(const PassPulse&) const = default;
};

using PassPulses = std::vector<PassPulse>;

}  // namespace dubrec
