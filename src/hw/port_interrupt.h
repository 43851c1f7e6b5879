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
};

// For the set-up line: "the port's IRQ 7 is served by CPU 3: not used", or "..., the
// capture's own" where the capture could not keep off it.
std::string port_irq_phrase(const PortInterrupt& irq, bool on_capture_cpu);

// What the user can do where the capture could not keep off the port's IRQ.
std::string port_irq_hint(const PortInterrupt& irq);

}  // namespace dubrec
