// The blind spots of a program as the port sees them: the gaps between its consecutive
// status reads. A gap is time in which an edge can come and go unseen, or be seen late.
#pragma once

#include <cstdint>

namespace dubrec::realtime {

inline constexpr uint64_t kShortGapNs = 10000;  // beyond a slow pass of a capture loop
inline constexpr uint64_t kLongGapNs = 100000;  // the program's own stall threshold

struct ReadGaps {
  uint64_t over_short = 0;  // gaps over kShortGapNs
  uint64_t over_long = 0;   // gaps over kLongGapNs
  uint64_t longest_ns = 0;

  void note(uint64_t gap_ns) {
    over_short += gap_ns > kShortGapNs;
    over_long += gap_ns > kLongGapNs;
    if (gap_ns > longest_ns) longest_ns = gap_ns;
  }
  void add(const ReadGaps& other) {
    over_short += other.over_short;
    over_long += other.over_long;
    if (other.longest_ns > longest_ns) longest_ns = other.longest_ns;
  }
};

}  // namespace dubrec::realtime
