/*
 * Turns the summary of a finished capture into two lines of text: the set-up that was in force,
 * then what the user can still change. The first line is put together in a fixed order from the
 * CPU, the priority, the buffer lock, the latency request and the port's interrupt. The second
 * joins the hints whose conditions hold. What was obtained is read from the window's outcome, and
 * the plan adds why a CPU was chosen.
 */
#include "hw/linux/timing_report.h"

#include "base/units.h"
#include "hw/console.h"
#include "hw/linux/cpu_choice.h"

namespace dubrec {
namespace {

// The capture on a shared CPU: nice -20 while no other task wanted it, SCHED_FIFO giving way
// while one did.
std::string on_demand_phrase(const GiveWayFigures& g) {
  if (!g.others_came)
    return ", nice -20 (no other task wanted the CPU; SCHED_FIFO, giving way between edges, "
           "was ready for one)";
  // Within the first twentieth of a second it is the start, as the line gives tenths.
  std::string text = g.others_came_after < kNsPerSecond / 20
                         ? ", SCHED_FIFO, giving way between edges: another task wanted the CPU"
                         : format(
                               ", nice -20 for the first %.1f s, then SCHED_FIFO, giving way "
                               "between edges: another task wanted the CPU",
                               double(g.others_came_after) / double(kNsPerSecond));
  if (g.alone_again > 0)
    text += format(" (back at nice -20 %u time%s, where it had gone)", g.alone_again,
                   g.alone_again == 1 ? "" : "s");
  return text;
}

std::string priority_phrase(const TimingSummary& s) {
  const WindowOutcome& o = s.outcome;
  // Tested first: in such a window take_fifo and drop_fifo switch fifo and giving_way during the
  // capture, so those flags show only the last state, while the give-way figures cover its whole
  // course.
  if (o.fifo_on_demand) return on_demand_phrase(s.give_way);
  if (o.giving_way) return ", SCHED_FIFO, giving way between edges";
  if (o.fifo) return ", SCHED_FIFO";
  return o.nice ? ", nice -20" : ", normal priority";
}

std::string set_up(const TimingSummary& s) {
  const WindowOutcome& o = s.outcome;
  std::string text = o.cpu < 0 ? "not pinned to a CPU" : format("CPU %d", o.cpu);
  // The reason behind the choice fits only the chosen CPU. An isolated CPU was picked by other
  // rules, but a fallback to the shared CPU gets its reason here.
  if (o.cpu_isolated) {
    text += " (isolated)";
  } else if (o.cpu >= 0 && o.cpu == s.plan.choice.cpu) {
    std::string why = choice_reason(s.plan.choice);
    if (!why.empty()) text += " (" + why + ")";
  }
  text += priority_phrase(s);
  text += s.buffer_locked ? ", capture buffer locked" : ", capture buffer not locked";
  text += o.dma_latency ? ", cpu_dma_latency held at 0" : ", cpu_dma_latency not held";
  const PortInterrupt& irq = s.plan.choice.port_irq;
  if (irq.irq >= 0) text += "; " + port_irq_phrase(irq, o.cpu);
  return text;
}

std::string hints(const TimingSummary& s) {
  const WindowOutcome& o = s.outcome;
  std::string text;
  auto add = [&text](const std::string& hint) { text += (text.empty() ? "" : "; ") + hint; };
  const WindowRights& r = s.rights;
  // What the kernel refused for want of a capability the program file can carry.
  bool priority_refused = !o.fifo && !o.nice;
  // One command serves both refusals, so they share a hint. The branch below is for a thread that
  // got nice -20 but has no right to SCHED_FIFO.
  if ((priority_refused && !r.sys_nice) || (!s.buffer_locked && !r.ipc_lock))
    add("give dubrec its capabilities (" + r.grant_command + ")");
  else if (!o.fifo && !o.fifo_on_demand && !r.sys_nice)
    add("for SCHED_FIFO give dubrec CAP_SYS_NICE (" + r.grant_command +
        ") or a real-time priority limit (rtprio in /etc/security/limits.conf)");
  if (!o.dma_latency && !r.root) add("cpu_dma_latency needs root");
  if (!o.cpu_isolated) add("isolate a CPU for it (kernel parameter isolcpus=N)");
  if (!o.cpu_isolated && s.plan.choice.fewest_interrupts > 0)
    add("move the device interrupts off a CPU (/proc/irq/N/smp_affinity_list)");
  if (s.plan.choice.port_irq.reaches(o.cpu)) add(port_irq_hint(s.plan.choice.port_irq));
  // Throttling matters here because an isolated CPU gets a loop that never sleeps only when the
  // plan does not give way, which takes throttling to be off.
  if (o.cpu_isolated && !o.fifo && s.plan.rt_throttled)
    add("turn off real-time throttling (sysctl kernel.sched_rt_runtime_us=-1)");
  return text;
}

}  // namespace

std::string timing_setup_lines(const TimingSummary& s) {
  std::string lines = "Timing set-up: " + set_up(s) + ".\n";
  std::string better = hints(s);
  // Without an isolated CPU there is at least the isolcpus hint, so the first text appears only
  // after a capture on one.
  lines += better.empty() ? "Nothing more can be set from here: the blind spots came from "
                            "interrupts, firmware or other real-time work.\n"
                          : "For better timing: " + better + ".\n";
  return lines;
}

}  // namespace dubrec
