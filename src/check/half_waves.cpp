/*
 * Sums neighbouring half waves into full waves in one pass; with phase 1, halves 3, 5, 7, 9 become
 * 3, 12, 9.
 */
#include "check/half_waves.h"

namespace dubrec {

std::vector<uint64_t> join_half_waves(std::span<const uint64_t> halves, int phase) {
  std::vector<uint64_t> waves;
  waves.reserve(halves.size() / 2 + 2);
  size_t i = 0;
  if (phase == 1 && !halves.empty()) waves.push_back(halves[i++]);
  for (; i + 1 < halves.size(); i += 2)
    waves.push_back(halves[i] + halves[i + 1]);
  if (i < halves.size()) waves.push_back(halves[i]);
  return waves;
}

}  // namespace dubrec
