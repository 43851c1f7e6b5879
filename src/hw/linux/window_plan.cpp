#include "hw/linux/window_plan.h"

#include <algorithm>

namespace dubrec {

WindowPlan plan_timing_window(const SchedulingFacts& facts, const std::vector<int>& allowed_cpus,
                              const DeviceInterrupts& interrupts) {
  WindowPlan plan;
  plan.rt_throttled = !rt_throttling_off(facts);
  plan.choice = choose_by_interrupts(allowed_cpus, interrupts);
  int shared = plan.choice.cpu;
  const std::vector<int>& isolated = facts.isolated_cpus;
  if (isolated.empty()) {
    plan.cpu = shared;
    return plan;
  }
  // An isolated CPU the thread may already use (taskset) comes first.
  auto usable = std::find_first_of(isolated.begin(), isolated.end(), allowed_cpus.begin(),
                                   allowed_cpus.end());
  plan.cpu = usable != isolated.end() ? *usable : isolated.front();
  plan.cpu_isolated = true;
  plan.fallback_cpu = shared != plan.cpu ? shared : -1;
  plan.fifo = !plan.rt_throttled;
  return plan;
}

}  // namespace dubrec
