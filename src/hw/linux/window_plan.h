// How the capture thread is set up for the timing window. User space cannot clear the
// interrupt flag, so the window keeps the thread on one CPU at the highest priority that
// does not get it stopped, with every step best effort and undone afterwards.
#pragma once

#include <vector>

#include "hw/linux/cpu_choice.h"
#include "hw/linux/device_interrupts.h"
#include "hw/linux/scheduling_facts.h"

namespace dubrec {

struct WindowPlan {
  int cpu = -1;               // CPU to pin the capture thread to; -1: leave it where it is
  bool cpu_isolated = false;  // `cpu` is one of the kernel's isolated CPUs
  int fallback_cpu = -1;      // where to pin when pinning to the isolated CPU is refused
  // SCHED_FIFO for the busy capture loop. Only on an isolated CPU with RT throttling off:
  // throttled, a loop that never sleeps is stopped for about 50 ms of every second; on a
  // shared CPU it would starve that CPU's kernel work for the whole recording. Otherwise
  // the thread runs SCHED_OTHER at nice -20.
  bool fifo = false;
  bool rt_throttled = true;  // for the hints after the capture
  // How `cpu` was found without an isolated CPU, and the fallback's with one.
  CpuChoice choice;
};

// `allowed_cpus`: the CPUs the thread may run on now, in rising order. An isolated CPU comes
// first, one that the port's IRQ does not reach before one it does; without one the plan
// takes the choice by device interrupts (cpu_choice.h), which a probe may still change
// before the window opens.
WindowPlan plan_timing_window(const SchedulingFacts& facts, const std::vector<int>& allowed_cpus,
                              const DeviceInterrupts& interrupts = {},
                              const PortInterrupt& port_irq = {});

}  // namespace dubrec
