/*
 * Puts a port's IRQ and the CPUs that serve it into words for the set-up line and for the advice
 * that goes with it.
 */
#include "hw/port_interrupt.h"

#include "hw/console.h"

namespace dubrec {
namespace {

std::string cpu_list(const std::vector<int>& cpus) {
  // One entry gives "CPU 3", two give "CPUs 0, 3"; port_irq_phrase() returns before it would pass
  // an empty list.
  std::string text = cpus.size() == 1 ? "CPU " : "CPUs ";
  for (size_t i = 0; i < cpus.size(); ++i)
    text += (i ? ", " : "") + std::to_string(cpus[i]);
  return text;
}

}  // namespace

bool PortInterrupt::serves(int cpu) const {
  for (int c : cpus)
    if (c == cpu) return true;
  return false;
}

std::string port_irq_phrase(const PortInterrupt& irq, int capture_cpu) {
  // An unpinned capture (-1) has to be caught here: serves(-1) finds no match, and the phrase
  // would then claim "not used".
  if (irq.cpus.empty() || capture_cpu < 0)
    return format(
        "the port's IRQ %d may interrupt the capture (which CPUs serve it is not "
        "known, or the capture is not pinned)",
        irq.irq);
  return format("the port's IRQ %d is served by ", irq.irq) + cpu_list(irq.cpus) +
         (irq.serves(capture_cpu) ? ", the capture's own" : ": not used");
}

std::string port_irq_hint(const PortInterrupt& irq) {
  return format(
      "take the port's IRQ %d off the capture's CPU (/proc/irq/%d/smp_affinity_list), "
      "or load parport_pc with irq=none",
      irq.irq, irq.irq);
}

}  // namespace dubrec
