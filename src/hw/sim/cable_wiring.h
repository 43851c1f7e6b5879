// How each tape interface puts the datasette's read line and sense line on the parallel
// port. The pins are the physical levels; the sense pin is pulled low while a key of the
// datasette is down (the tape runs).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dubrec {

enum class LineRegister { status, control };

struct CableWiring {
  int32_t cable;     // the program's setting: 0 C64S, 1 X1541, 2 XE1541, 3 XA1541
  const char* name;  // as dubrec-sim's --cable option spells it
  LineRegister reg;
  uint8_t read_mask;
  uint8_t sense_mask;
  // The control value (bits 0 to 3) that releases the cable's drive lines, for the cables
  // that drive them: any other value pulls them low through the cable's diodes (XE1541) or
  // transistors (XA1541), and with them the lines the datasette is read on. -1: none.
  int released_control;
};

// The status bits used here read the pin levels as they are. The control bits 0, 1 and 3
// are inverted by the port, so on the X1541 cable they read 1 for a low pin: the sense bit
// is 1 while the tape runs.
inline constexpr std::array<CableWiring, 4> kCableWirings{{
    {0, "c64s", LineRegister::status, 0x40, 0x20, -1},
    {1, "x1541", LineRegister::control, 0x02, 0x01, -1},
    {2, "xe1541", LineRegister::status, 0x20, 0x10, 0x04},
    {3, "xa1541", LineRegister::status, 0x20, 0x10, 0x0B},
}};

// The wiring of `cable` (0..3), or nullptr.
inline const CableWiring* find_wiring(int32_t cable) {
  for (const CableWiring& w : kCableWirings)
    if (w.cable == cable) return &w;
  return nullptr;
}
inline const CableWiring* find_wiring(std::string_view name) {
  for (const CableWiring& w : kCableWirings)
    if (name == w.name) return &w;
  return nullptr;
}

}  // namespace dubrec
