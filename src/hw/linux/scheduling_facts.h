// What the kernel says about real-time throttling and isolated CPUs, read under a root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dubrec {

struct SchedulingFacts {
  // kernel.sched_rt_runtime_us and kernel.sched_rt_period_us; a runtime of -1 means that
  // real-time threads are never throttled.
  std::optional<int64_t> rt_runtime_us;
  std::optional<int64_t> rt_period_us;
  // /sys/devices/system/cpu/isolated: CPUs the scheduler keeps free of other tasks.
  std::vector<int> isolated_cpus;
};

SchedulingFacts read_scheduling_facts(const std::string& root);

// A kernel CPU list ("0-2,5\n"); empty for an empty or malformed list.
std::vector<int> parse_cpu_list(std::string_view text);

// True when a thread that never sleeps can run SCHED_FIFO without being stopped by
// real-time throttling (about 50 ms of each second with the kernel's defaults).
bool rt_throttling_off(const SchedulingFacts& facts);

}  // namespace dubrec
