// Half waves (TAP version 2) joined into the full waves the ROM reads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dubrec {

// Pairs halves (phase, phase + 1), (phase + 2, phase + 3), ...; with phase 1 the first half
// is a wave of its own, and so is a half left over at the end. The sum stays that of the
// halves, so tape times stay right.
std::vector<uint64_t> join_half_waves(std::span<const uint64_t> halves, int phase);

}  // namespace dubrec
