/*
 * Decides, without touching the system, which CPU the capture thread is pinned to and whether it
 * may run SCHED_FIFO. The choice by interrupts is made first, as it is the answer without isolated
 * CPUs and the fallback with them.
 */
#include "hw/linux/window_plan.h"

#include <algorithm>

namespace dubrec {

WindowPlan plan_timing_window(const SchedulingFacts& facts, const std::vector<int>& allowed_cpus,
                              const DeviceInterrupts& interrupts, const PortInterrupt& port_irq) {
  WindowPlan plan;
  plan.rt_throttled = !rt_throttling_off(facts);
  plan.choice = choose_by_interrupts(allowed_cpus, interrupts, port_irq);
  int shared = plan.choice.cpu;
  const std::vector<int>& isolated = facts.isolated_cpus;
  if (isolated.empty()) {
    plan.cpu = shared;
    return plan;
  }
  // An isolated CPU the thread may already use (taskset) comes first, and of those one that
  // the port's interrupt does not reach.
  auto may_use = [&](int cpu) {
    return std::find(allowed_cpus.begin(), allowed_cpus.end(), cpu) != allowed_cpus.end();
  };
  auto quiet = std::find_if(isolated.begin(), isolated.end(),
                            [&](int cpu) { return may_use(cpu) && !port_irq.reaches(cpu); });
  auto usable = std::find_if(isolated.begin(), isolated.end(), may_use);
  // With CPUs 2 and 3 isolated and allowed and the port's interrupt reaching 2, this takes 3. If
  // the thread may use neither, 2 is tried all the same.
  plan.cpu = quiet != isolated.end()    ? *quiet
             : usable != isolated.end() ? *usable
                                        : isolated.front();
  plan.cpu_isolated = true;
  // No fallback when it would repeat the same CPU.
  plan.fallback_cpu = shared != plan.cpu ? shared : -1;
  plan.fifo = !plan.rt_throttled;
  return plan;
}

}  // namespace dubrec
