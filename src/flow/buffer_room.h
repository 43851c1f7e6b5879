// How much tape the capture buffer holds: before the capture, the minutes it holds at the
// ROM loader's speed, and after a capture that filled it, the -b that a tape side needs at
// the rate the capture stored entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dubrec {

// Seconds of tape a buffer of `bytes` holds when the tape plays the ROM loader's waves of
// `platform` (0 C64, 1 VIC-20, 2 C16) at `frequency` TAP units a second, storing one entry a
// wave or, with `both_edges`, two.
double rom_seconds_held(size_t bytes, int32_t platform, uint32_t frequency, bool both_edges);

// Both edges of every wave go into the buffer: the X cables see every change, and the C64S
// interface stores the rises too for half waves (TAP version 2).
constexpr bool stores_both_edges(int32_t cable, int32_t version) {
  return cable != 0 || version == 2;
}

// The set-up line: "The 4 MB buffer holds about 16 minutes of tape ...".
std::string buffer_room_line(size_t bytes, int32_t platform, uint32_t frequency, bool both_edges);

// The line after "Buffer full, recording stopped": how much tape the `bytes` of the buffer
// held (`seconds` of it, by the capture's own timer), and which -b holds a side of 30 and
// of 45 minutes at that rate.
std::string buffer_full_line(size_t bytes, double seconds);

// The tape time that the `intervals` of a capture span (entries 0..intervals), by the
// timer, wrap markers included.
double captured_seconds(const uint8_t* buffer, int32_t intervals);

}  // namespace dubrec
