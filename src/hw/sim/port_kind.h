// The kinds of parallel port that users' PCs have, for the simulated PC and the real-time
// stand-in. The ideal port, the default, reads its control pins back, raises no interrupt
// and is granted at once; real ports differ from it in one way or another.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dubrec {

// What a read of the control register gives: the levels on the pins (plain SPP or PS/2
// mode, as a rule), or the latch last written (most PCI and PCIe cards, and ports that the
// BIOS puts in EPP or ECP mode).
enum class ControlReadback { pins, latch };

// How the kernel answers the claim of the port.
enum class ClaimAnswer {
  granted,
  busy,       // refused, EBUSY: another driver holds the port
  exclusive,  // refused, ENXIO: a driver keeps the port to itself
  delayed,    // granted once another program lets go of it
};

struct PortKind {
  const char* name;  // as dubrec-sim --port and DUBREC_STANDIN_PORT spell it
  const char* what;  // for the help texts
  ControlReadback control;
  // The port's IRQ (-1: none). With one, the claim switches on the ACK interrupt (control
  // bit 4), and every fall of the Ack pin (status bit 6) then interrupts the CPU that serves
  // the IRQ for irq_cost_ns.
  int irq;
  uint32_t irq_cost_ns;
  ClaimAnswer claim;
  // Another driver registered on the port, by its name in the kernel's list (nullptr: none):
  // it holds the port where the claim is refused or delayed, and is idle where it is granted.
  const char* holder;
  uint32_t claim_delay_ms;
};

inline constexpr uint8_t kAckInterruptEnable = 0x10;  // control bit 4
inline constexpr uint8_t kAckPin = 0x40;              // status bit 6

// clang-format off
inline constexpr std::array<PortKind, 8> kPortKinds{{
    {"ideal", "control pins read back, no interrupt, claim granted",
     ControlReadback::pins, -1, 0, ClaimAnswer::granted, nullptr, 0},
    {"latch", "control reads give the latch (PCI/PCIe card; EPP/ECP)",
     ControlReadback::latch, -1, 0, ClaimAnswer::granted, nullptr, 0},
    {"ack-irq", "the claim switches on the ACK interrupt, IRQ 7 (10 us)",
     ControlReadback::pins, 7, 10000, ClaimAnswer::granted, nullptr, 0},
    {"pci", "a PCI card: latch read-back, ACK interrupt, IRQ 17",
     ControlReadback::latch, 17, 10000, ClaimAnswer::granted, nullptr, 0},
    {"lp", "the printer driver lp is registered on the port, idle",
     ControlReadback::pins, -1, 0, ClaimAnswer::granted, "lp", 0},
    {"busy", "claim refused (EBUSY): the driver lp holds the port",
     ControlReadback::pins, -1, 0, ClaimAnswer::busy, "lp", 0},
    {"exclusive", "claim refused (ENXIO): drivecable keeps the port",
     ControlReadback::pins, -1, 0, ClaimAnswer::exclusive, "drivecable", 0},
    {"slow-claim", "claim granted after 2.5 s, when ppdev1 lets go",
     ControlReadback::pins, -1, 0, ClaimAnswer::delayed, "ppdev1", 2500},
}};
// clang-format on

inline const PortKind& ideal_port() {
  return kPortKinds[0];
}

inline const PortKind* find_port_kind(std::string_view name) {
  for (const PortKind& k : kPortKinds)
    if (name == k.name) return &k;
  return nullptr;
}

}  // namespace dubrec
