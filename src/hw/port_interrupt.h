// The port's interrupt in words: where the claim of a port with an IRQ switches on the ACK
// interrupt, every fall of the Ack pin (the C64S interface's read line) interrupts the CPU
// that serves that IRQ, some 2,500 times a second.
#pragma once

#include <string>
#include <vector>

namespace dubrec {

struct PortInterrupt {
  int irq = -1;           // -1: none, or not switched on
  std::vector<int> cpus;  // the CPUs that serve it; empty: not known

  bool serves(int cpu) const;
  // It may interrupt a capture on `cpu` (-1: not pinned): it serves that CPU, or which it
  // serves is not known.
  bool reaches(int cpu) const { return irq >= 0 && (cpus.empty() || cpu < 0 || serves(cpu)); }
};

// For the set-up line: "the port's IRQ 7 is served by CPU 3: not used", "..., the capture's
// own" where the capture on `capture_cpu` could not keep off it, or what is not known.
std::string port_irq_phrase(const PortInterrupt& irq, int capture_cpu);

// What the user can do where the capture could not keep off the port's IRQ.
std::string port_irq_hint(const PortInterrupt& irq);

}  // namespace dubrec
