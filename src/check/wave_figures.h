// Figures of wave lengths: the three classes (centre and spread), the peaks of a
// histogram, and the stretches of a tape that no copy accounts for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check/copy_scan.h"
#include "check/tape_check.h"

namespace dubrec {

std::array<ClassFigure, 3> figures_of(const ClassSums& sums);

// Of all `waves`, for a tape without blocks: the strongest peak near the format's short
// length, and the classes that the copy reader would draw around it.
std::array<ClassFigure, 3> figures_of_histogram(std::span<const uint64_t> waves,
                                                const RomFormatRules& rules);

// What lies between the known stretches, split at pauses (waves of 8184 cycles and more).
// Pieces shorter than kMinListedWaves only count in `stray`.
inline constexpr size_t kMinListedWaves = 64;
std::vector<UnknownStretch> unknown_stretches(std::span<const uint64_t> waves,
                                              const std::vector<KnownStretch>& known,
                                              size_t& stray);

}  // namespace dubrec
