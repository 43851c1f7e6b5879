/*
 * Decides, before the window opens, which CPU the capture thread should be pinned to and whether
 * and how much it gives way to other tasks. It only fills in a plan, which TimingWindow then
 * applies to the thread.
 */
#include "hw/linux/window_plan.h"

#include <algorithm>

namespace dubrec {

namespace {

constexpr double kFairServerShare = 0.05;
constexpr double kShareSafety = 2;
constexpr double kLargestShare = 0.5;

}  // namespace

double share_to_give(const SchedulingFacts& facts) {
  // A runtime of 950000 in a period of 1000000 forces 0.05, so 0.1 is given; 700000 forces 0.3,
  // and the doubled 0.6 is cut to 0.5. Unknown figures leave the fair server's share.
  double forced = kFairServerShare;
  if (!rt_throttling_off(facts) && facts.rt_runtime_us && facts.rt_period_us &&
      *facts.rt_period_us > 0 && *facts.rt_runtime_us >= 0) {
    double runtime = double(*facts.rt_runtime_us) / double(*facts.rt_period_us);
    forced = std::max(forced, 1 - runtime);
  }
  return std::min(kLargestShare, kShareSafety * forced);
}

WindowPlan plan_timing_window(const SchedulingFacts& facts, const std::vector<int>& allowed_cpus,
                              const DeviceInterrupts& interrupts, const PortInterrupt& port_irq) {
  WindowPlan plan;
  plan.rt_throttled = !rt_throttling_off(facts);
  plan.share = share_to_give(facts);
  plan.choice = choose_by_interrupts(allowed_cpus, interrupts, port_irq);
  plan.program_shares_the_cpu = allowed_cpus.size() <= 1;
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
  // With CPUs 2 and 3 isolated and only 3 allowed, 3 is taken even if the port's interrupt reaches
  // it. With neither allowed, 2 is tried.
  plan.cpu = quiet != isolated.end()    ? *quiet
             : usable != isolated.end() ? *usable
                                        : isolated.front();
  plan.cpu_isolated = true;
  // No fallback to the same CPU, where pinning has just been refused.
  plan.fallback_cpu = shared != plan.cpu ? shared : -1;
  plan.give_way = plan.rt_throttled;
  return plan;
}

}  // namespace dubrec
