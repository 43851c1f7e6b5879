// How each interface presents the datasette's lines on the parallel port.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/units.h"

namespace dubrec {

struct CableLines {
  int32_t cable;
  const char* first_line;
  std::optional<uint8_t> control_setup;  // written to control before any other access
  uint16_t register_offset;              // kStatusOffset or kControlOffset
  uint8_t read_mask;
  uint8_t sense_mask;
  uint8_t sense_running;  // the sense bit's value while the tape runs: 0 or sense_mask
  // The port inverts the control pins the X1541 reads: its read bit is 1 while the line is low.
  bool read_inverted;
};

inline constexpr std::array<CableLines, 4> kCables{{
    {0, "Recording from C64S interface", std::nullopt, kStatusOffset, 0x40, 0x20, 0x00, false},
    {1, "Recording from X1541 interface", 0x04, kControlOffset, 0x02, 0x01, 0x01, true},
    {2, "Recording from XE1541 interface", 0x04, kStatusOffset, 0x20, 0x10, 0x00, false},
    {3, "Recording from XA1541 interface", 0x0B, kStatusOffset, 0x20, 0x10, 0x00, false},
}};

inline const CableLines& cable_lines(int32_t cable) {
  return kCables[cable >= 0 && cable <= 3 ? cable : 3];
}

constexpr bool tape_running(const CableLines& c, uint8_t value) {
  return (value & c.sense_mask) == c.sense_running;
}

// The level of the datasette's read line, not the register bit.
constexpr bool read_line_high(const CableLines& c, uint8_t value) {
  return ((value & c.read_mask) != 0) != c.read_inverted;
}

}  // namespace dubrec
