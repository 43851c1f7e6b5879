// The CPU for the capture thread on a PC without an isolated CPU. The CPUs that take device
// interrupts are left out (their handlers stop the capture, and one device can fire tens of
// thousands of times a minute); a short probe then compares the rest, since which of them
// is quiet changes from minute to minute.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hw/cpu_probe.h"
#include "hw/linux/device_interrupts.h"
#include "hw/port_interrupt.h"

namespace dubrec {

struct CpuChoice {
  // The allowed CPUs with the fewest device interrupts (none, where any has none), rising.
  std::vector<int> candidates;
  // The allowed CPUs left out for their device interrupts, with their counts.
  std::vector<std::pair<int, uint64_t>> left_out;
  bool interrupts_known = false;      // /proc/interrupts could be read
  uint64_t fewest_interrupts = 0;     // the device interrupts each candidate took
  int malformed_lines = 0;            // of /proc/interrupts, left out
  int probed = 0;                     // candidates the probe saw; 0: no probe, or it saw nothing
  std::vector<ProbeFigures> figures;  // the probe's, per candidate
  int cpu = -1;                       // the choice; -1: no CPU allowed
  // The port's ACK interrupt, where the claim switched it on: every fall of the C64S
  // interface's read line. Its CPUs are left out before anything else, where others remain.
  PortInterrupt port_irq;
  std::vector<int> left_out_for_port;
};

// The candidates among `allowed_cpus` (rising), less those that serve `port_irq`. Until a
// probe says otherwise the choice is the last of them: CPU 0 tends to take the most
// interrupts. The count of the port's IRQ is still 0 before the tape plays, so the device
// interrupts alone would not show it.
CpuChoice choose_by_interrupts(const std::vector<int>& allowed_cpus,
                               const DeviceInterrupts& interrupts,
                               const PortInterrupt& port_irq = {});

// Whether a probe has anything to compare.
inline bool worth_probing(const CpuChoice& choice) {
  return choice.candidates.size() > 1;
}

// Takes the quietest CPU the probe saw; what it did not see keeps the choice as it was.
void choose_by_probe(CpuChoice& choice, const std::vector<ProbeFigures>& figures);

// Why the choice fell where it did, for the set-up line ("no device interrupts, quietest of
// 12 probed"); empty where there was nothing to choose from.
std::string choice_reason(const CpuChoice& choice);

// The dry run's account of the choice: the CPUs left out, the probe's figures per CPU, and
// the CPU a recording would take. Whole lines.
std::string choice_lines(const CpuChoice& choice);

}  // namespace dubrec
