// Lines a recording up with the tape it was made from, in the time domain: the edges of
// the recording (the boundaries between its pulses) are matched to the edges of the source
// by when they come, not by counting pulses. So a lost edge costs one pulse, not the
// pairing of everything after it; a late edge (the capture looked away) is matched to the
// edge it stands for, and the pulses on both sides show how late it was.
//
// Both sides are given as pulse lengths in TAP units of one clock. The source is
// continuous: its piece i begins at the sum of the pieces before it, and each of those
// starts is an edge, and so is the end of the last piece (source edge pieces.size()). The
// recording's boundaries are edges too, except the last (the tape stopped) and, where the
// recording starts in silence, the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dubrec::realtime {

inline constexpr int64_t kNoEdge = -1;

struct Alignment {
  // For each boundary j of the recording (0 .. pulses, boundary j is where pulse j
  // begins): the source edge it was matched to, or kNoEdge.
  std::vector<int64_t> source_edge_of_boundary;
  // How often the matching lost its footing (a jump in the recording's time line) and
  // found it again further on.
  size_t resyncs = 0;
};

// `starts_on_edge`: the recording's first boundary is an edge (it was started by one)
// rather than the start of a silence. `alternating`: both sides are half waves, whose
// edges are falls and rises in turn; the capture stores every change of level it sees,
// so its edges take turns too, and in a pilot tone (where every half wave fits any other
// in time) only the level keeps an edge from being taken for its neighbour.
Alignment align_in_time(const std::vector<double>& source_pieces,
                        const std::vector<double>& recorded, bool starts_on_edge, bool alternating);

}  // namespace dubrec::realtime
