/*
 * Picks the CPU for the capture in two steps and puts the result into words. choose_by_interrupts
 * fills a CpuChoice with candidates and a provisional CPU; choose_by_probe may then replace that
 * CPU with one from the probe's figures. The text functions read nothing but the CpuChoice, so
 * both steps must come first if the probe is to show in the text.
 */
#include "hw/linux/cpu_choice.h"

#include <algorithm>

#include "hw/console.h"

namespace dubrec {
namespace {

constexpr double kNsPerUs = 1000;
constexpr double kPercent = 100;
constexpr double kNsPerSecondF = 1e9;

std::string with_reason(int cpu, const CpuChoice& choice) {
  std::string reason = choice_reason(choice);
  return reason.empty() ? format("CPU %d", cpu) : format("CPU %d (%s)", cpu, reason.c_str());
}

std::string left_out_line(const CpuChoice& choice) {
  if (!choice.interrupts_known)
    return "Device interrupts: /proc/interrupts could not be read; every allowed CPU is a "
           "candidate.\n";
  std::string line;
  if (choice.left_out.empty()) {
    line = "Device interrupts: none on the allowed CPUs.\n";
  } else {
    line = "Device interrupts since start-up, CPUs left out:";
    for (size_t i = 0; i < choice.left_out.size(); ++i)
      line += format("%s CPU %d (%llu)", i ? "," : "", choice.left_out[i].first,
                     static_cast<unsigned long long>(choice.left_out[i].second));
    line += choice.fewest_interrupts == 0
                ? ".\n"
                : format("; each candidate took %llu.\n",
                         static_cast<unsigned long long>(choice.fewest_interrupts));
  }
  if (choice.malformed_lines > 0)
    line += format("Device interrupts: %d line%s of /proc/interrupts could not be read.\n",
                   choice.malformed_lines, choice.malformed_lines == 1 ? "" : "s");
  return line;
}

std::string figures_line(const ProbeFigures& f) {
  // A CPU with no observed time has no blind share to give, and this test keeps the division below
  // from a zero divisor. Otherwise 5,000,000 ns blind in 2,000,000,000 ns looked prints as 0.250%
  // of 2.0 s.
  if (f.looked_ns == 0) return format("  CPU %3d: the probe did not run there.\n", f.cpu);
  return format(
      "  CPU %3d: %6llu blind spots, %4llu over 100 us, the longest %7.0f us, blind %6.3f%% "
      "of %.1f s.\n",
      f.cpu, static_cast<unsigned long long>(f.blind_spots),
      static_cast<unsigned long long>(f.long_spots), double(f.longest_ns) / kNsPerUs,
      double(f.blind_ns) * kPercent / double(f.looked_ns), double(f.looked_ns) / kNsPerSecondF);
}

}  // namespace

CpuChoice choose_by_interrupts(const std::vector<int>& allowed, const DeviceInterrupts& interrupts,
                               const PortInterrupt& port_irq) {
  CpuChoice choice;
  choice.interrupts_known = interrupts.known;
  choice.malformed_lines = interrupts.malformed_lines;
  choice.port_irq = port_irq;
  std::vector<int> allowed_cpus;
  // Each allowed CPU goes to one of two lists, in the order given. An irq below 0 means there is
  // no port interrupt to avoid, so every CPU stays in the running.
  for (int cpu : allowed)
    (port_irq.irq >= 0 && port_irq.serves(cpu) ? choice.left_out_for_port : allowed_cpus)
        .push_back(cpu);
  // Where the port's IRQ reaches every allowed CPU, the capture cannot keep off it.
  if (allowed_cpus.empty()) {
    allowed_cpus = allowed;
    choice.left_out_for_port.clear();
  }
  // With nothing allowed, cpu stays -1, which choice_lines tests for; going on would call back()
  // on an empty vector.
  if (allowed_cpus.empty()) return choice;
  uint64_t fewest = UINT64_MAX;
  // When the counts are unknown, on() gives 0 for each CPU, so all tie and become candidates. With
  // counts of 900, 0 and 0 on CPUs 0 to 2, the minimum is 0, CPU 0 is left out and CPU 2 is taken.
  for (int cpu : allowed_cpus)
    fewest = std::min(fewest, interrupts.on(cpu));
  choice.fewest_interrupts = fewest;
  for (int cpu : allowed_cpus) {
    if (interrupts.on(cpu) == fewest)
      choice.candidates.push_back(cpu);
    else
      choice.left_out.emplace_back(cpu, interrupts.on(cpu));
  }
  choice.cpu = choice.candidates.back();
  return choice;
}

void choose_by_probe(CpuChoice& choice, const std::vector<ProbeFigures>& figures) {
  choice.figures = figures;
  choice.probed = int(std::count_if(figures.begin(), figures.end(),
                                    [](const ProbeFigures& f) { return f.looked_ns > 0; }));
  // A negative result means there is no CPU to take, and the provisional choice stands.
  int quietest = quietest_cpu(figures);
  if (quietest >= 0) choice.cpu = quietest;
}

std::string choice_reason(const CpuChoice& choice) {
  std::vector<std::string> parts;
  bool several = choice.candidates.size() > 1;
  // With one allowed CPU (taskset) there was nothing to choose.
  if (choice.interrupts_known && (several || !choice.left_out.empty())) {
    if (choice.fewest_interrupts > 0)
      parts.push_back("fewest device interrupts");
    else
      parts.push_back(several ? "no device interrupts" : "the only one without device interrupts");
  }
  if (several)
    parts.push_back(choice.probed > 0 ? format("quietest of %d probed", choice.probed)
                                      : std::string("not probed"));
  std::string reason;
  for (const std::string& part : parts)
    reason += (reason.empty() ? "" : ", ") + part;
  return reason;
}

std::string choice_lines(const CpuChoice& choice) {
  if (choice.cpu < 0)
    return "CPU choice: the CPUs this program may run on are not known; the capture is not "
           "pinned.\n";
  std::string lines = left_out_line(choice);
  // The figures stay empty until choose_by_probe has run, so without a probe the heading is
  // dropped too.
  if (!choice.figures.empty()) {
    lines += "CPU probe (blind spots: gaps over one TAP unit between two readings of the clock):\n";
    for (const ProbeFigures& f : choice.figures)
      lines += figures_line(f);
  }
  // The list of CPUs left out for the port is also empty when its IRQ reaches every allowed CPU,
  // so the note appears only if CPUs were really set aside.
  if (choice.port_irq.irq >= 0)
    lines += "Port interrupt: " + port_irq_phrase(choice.port_irq, choice.cpu) +
             (choice.left_out_for_port.empty() ? "" : " (left out of the choice)") + ".\n";
  lines += "A recording would run on " + with_reason(choice.cpu, choice) + ".\n";
  return lines;
}

}  // namespace dubrec
