// Where the parallel port of a run is: an LPT of the BIOS table, or a port given by hand
// (-a) for a card that the table lacks.
#pragma once

#include <cstdint>
#include <string>

namespace dubrec {

// Bases up to this one are I/O ports, which the in and out instructions reach. A card the
// kernel reaches through memory-mapped I/O reports a larger one.
inline constexpr uint64_t kLastIoPort = 0xFFFF;

struct PortPlace {
  int32_t lptnum = 0;  // 1..4; 0 for a port given by hand
  uint64_t base = 0;   // as the BIOS table or the kernel gives it; 0: not known
  std::string device;  // a device file given by hand, "" otherwise

  bool io_reachable() const { return base != 0 && base <= kLastIoPort; }
  // For the messages: "LPT1 at 0378", "the port at d010", "/dev/parport4 at d010".
  std::string name() const;
};

// The base the capture loops address. No in or out instruction reaches a port beyond the
// I/O space, nor one whose base is not known: their registers are reached through the
// kernel alone, and the machine serves them at this stand-in base, clear of the timer's.
inline constexpr uint16_t kStandInBase = 0x0378;
constexpr uint16_t capture_base(uint64_t base) {
  return base != 0 && base <= kLastIoPort ? uint16_t(base) : kStandInBase;
}

}  // namespace dubrec
