// Finds the copies of ROM-format blocks in a train of full waves: a pilot of short waves,
// then bytes until the end mark. The wave classes of each copy come from its own pilot, so
// that tapes a few percent fast or slow read as well as exact ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check/rom_format.h"
#include "check/tape_check.h"
#include "check/tape_units.h"

namespace dubrec {

// Count, sum and sum of squares of the waves of each class, in whole TAP units (8 cycles):
// the resolution of a TAP file.
struct ClassSums {
  uint64_t count[3] = {}, sum[3] = {}, squares[3] = {};
  void add(WaveClass c, uint64_t wave) {
    if (c > kLong) return;
    uint64_t u = wave >> 3;
    ++count[c];
    sum[c] += u;
    squares[c] += u * u;
  }
  void add(const ClassSums& o) {
    for (int c = 0; c < 3; ++c) {
      count[c] += o.count[c];
      sum[c] += o.sum[c];
      squares[c] += o.squares[c];
    }
  }
};

// A stretch of waves that belongs to copies: pilots, copies, trailers. In tape order.
struct KnownStretch {
  size_t begin = 0, end = 0;
  uint64_t begin_cycles = 0, end_cycles = 0;
};

struct CopyScan {
  std::vector<RomCopy> copies;
  std::vector<KnownStretch> known;
  ClassSums sums;  // of the known stretches
  uint64_t total_cycles = 0;
};

// A pilot must have this many short waves before a copy is looked for.
inline constexpr size_t kMinPilotWaves = 32;

// With `units`, made over the same waves, it is made complete in the same pass.
CopyScan scan_copies(std::span<const uint64_t> waves, const RomFormatRules& rules,
                     WholeUnits* units = nullptr);

// A copy of `scan` read again as the TED ROM reads it: `count` bytes after the countdown,
// then the checksum, and no further; what follows is only noted. It reads no further than
// the copy did the first time. The copy is complete when all of them are there.
RomCopy read_counted_copy(std::span<const uint64_t> waves, const RomFormatRules& rules,
                          const RomCopy& scanned, size_t count);

}  // namespace dubrec
