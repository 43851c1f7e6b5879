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
  // SCHED_FIFO for the capture, where the rights allow it (else nice -20). A loop that never
  // sleeps only on an isolated CPU with RT throttling off: throttled, it is stopped for about
  // 50 ms of every second, and on a shared CPU it would starve that CPU's other work (the
  // kernel's fair server then stops it for as long). Everywhere else it gives way between
  // edges (give_way.h), leaving the others `share` of the CPU.
  bool fifo = true;
  bool give_way = true;
  double share = 0.1;
  // Where nothing else is known to want the capture's CPU, the capture starts at nice -20
  // without sleeping, and takes SCHED_FIFO and gives way once another task does (give_way.h):
  // a sleep on an idle CPU gains nothing and may wake late. On the program's only CPU its
  // own threads (the window, the console, the head figures) are among those tasks: there,
  // once it gives way, it keeps giving way, and no probe lane looks for other tasks (it
  // would see the program's own thread that waits for PLAY).
  bool program_shares_the_cpu = false;
  bool rt_throttled = true;  // for the hints after the capture
  // How `cpu` was found without an isolated CPU, and the fallback's with one.
  CpuChoice choice;
};

// The share of its CPU that a real-time capture must leave to others, so that no kernel
// stops it: twice what RT throttling (kernel.sched_rt_runtime_us of sched_rt_period_us) or the
// fair server (50 ms of each second for starved normal tasks) would take by force, whichever
// is more, at most half. Twice, since a share a little short of the bound still gets the
// capture stopped, and the wake-ups' lateness is no time the others are sure to get.
double share_to_give(const SchedulingFacts& facts);

// `allowed_cpus`: the CPUs the thread may run on now, in rising order. An isolated CPU comes
// first, one that the port's IRQ does not reach before one it does; without one the plan
// takes the choice by device interrupts (cpu_choice.h), which a probe may still change
// before the window opens.
WindowPlan plan_timing_window(const SchedulingFacts& facts, const std::vector<int>& allowed_cpus,
                              const DeviceInterrupts& interrupts = {},
                              const PortInterrupt& port_irq = {});

}  // namespace dubrec
