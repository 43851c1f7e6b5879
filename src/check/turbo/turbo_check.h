// The turbo blocks of a tape whose ROM blocks are read: the scanner on the stretches between
// the ROM copies, each turbo block put under the ROM file before it.
#pragma once

#include <span>
#include <vector>

#include "check/copy_scan.h"
#include "check/tape_check.h"

namespace dubrec {

// Fills `r.turbo` from `waves` (the full waves the ROM blocks were read from), and adds what
// the turbo blocks claim to `known`. Where `waves` are `halves` joined in pairs (from the
// first with r.pairing 0, else from the second), a stretch in which no turbo block reads is
// read once more with its halves paired the other way: a pause stored as one half puts the
// blocks after it out of step with those before.
// `units`, where given, are those of `waves` as the ROM scan made them; without them the
// scanner makes its own as it goes.
void add_turbo_blocks(TapeReport& r, std::span<const uint64_t> waves,
                      std::vector<KnownStretch>& known, std::span<const uint64_t> halves = {},
                      const WholeUnits* units = nullptr);

// Two lists of stretches in tape order as one, where they overlap joined.
std::vector<KnownStretch> join_known(const std::vector<KnownStretch>& a,
                                     const std::vector<KnownStretch>& b);

}  // namespace dubrec
