// Several passes of one tape in one run (-p): each pass is captured as a recording is, the
// passes are lined up and merged, and the one file holds the merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/blind_spot.h"
#include "flow/head_watch.h"
#include "flow/options.h"
#include "flow/raw_file.h"

namespace dubrec {

// Captures options.passes passes into `buffer` (`size` bytes, each pass from its start, `head`
// showing the head figures of each), merges them, shows the merged pulse count and writes
// `output` (owned, always closed). The user may end a pass, or the wait for the next one, with
// Ctrl-C: the merge of what was recorded is written. Ends the run (fail) where a single
// recording would: no pulses in the first pass, a file that cannot be written. With `raw`
// (-r) the merge goes into the raw file too, at the merge's resolution; returns false when
// that file could not be written.
bool record_passes(uint16_t port, uint8_t* buffer, size_t size, BlindSpotLog& spots,
                   HeadWatch& head, std::FILE* output, const char* name, const RawFile* raw,
                   const RunOptions& options);

}  // namespace dubrec
