// The turbo blocks of a tape whose ROM blocks are read: the scanner on the stretches between
// the ROM copies, each turbo block put under the ROM file before it.
#pragma once

#include <span>
#include <vector>

#include "check/copy_scan.h"
#include "check/tape_check.h"

namespace dubrec {

// Fills `r.turbo` from `waves` (the full waves the ROM blocks were read from), and adds what
// the turbo blocks claim to `known`. Only C64 tapes: no turbo format of the other machines
// is known.
void add_turbo_blocks(TapeReport& r, std::span<const uint64_t> waves,
                      std::vector<KnownStretch>& known);

// Two lists of stretches in tape order as one, where they overlap joined.
std::vector<KnownStretch> join_known(const std::vector<KnownStretch>& a,
                                     const std::vector<KnownStretch>& b);

}  // namespace dubrec
