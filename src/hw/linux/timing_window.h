// Applies a window plan to the capture thread and undoes it. Every step is best effort:
// what the system refuses is left as it was and shows in the outcome.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "hw/linux/window_plan.h"

namespace dubrec {

struct WindowOutcome {
  int cpu = -1;  // the CPU the thread was pinned to, -1 when not pinned
  bool cpu_isolated = false;
  bool fifo = false;         // SCHED_FIFO obtained
  bool nice = false;         // nice -20 obtained (SCHED_OTHER)
  bool dma_latency = false;  // /dev/cpu_dma_latency held at 0: no deep CPU sleep states
  bool giving_way = false;   // SCHED_FIFO, and the capture gives its CPU away between edges
  // nice -20 for now, and SCHED_FIFO may be had (take_fifo) once another task wants the CPU
  bool fifo_on_demand = false;
};

// The CPUs the calling thread may run on, in rising order.
std::vector<int> allowed_cpus_of_this_thread();

class TimingWindow {
 public:
  // `dma_latency_device`: /dev/cpu_dma_latency under the machine's root.
  explicit TimingWindow(std::string dma_latency_device);
  ~TimingWindow();
  TimingWindow(const TimingWindow&) = delete;
  TimingWindow& operator=(const TimingWindow&) = delete;

  // Sets up the calling thread by `plan`. Only system calls: no allocation, no output.
  void open(const WindowPlan& plan);
  // Puts that thread back as it was before open and lets go of the latency request.
  void close();
  // SCHED_FIFO, giving way, for a window opened on demand: a single system call, callable
  // from the capture. False where the system refuses it now.
  bool take_fifo();
  // Back to nice -20 from there, where the other tasks have gone.
  bool drop_fifo();
  bool is_open() const { return open_; }
  const WindowOutcome& outcome() const { return outcome_; }

 private:
  bool pin(int cpu);
  void raise_priority(const WindowPlan& plan);
  bool set_fifo();
  bool fifo_allowed();
  void hold_dma_latency();

  std::string dma_latency_device_;
  bool open_ = false;
  WindowOutcome outcome_;

  pthread_t thread_{};
  pid_t tid_ = 0;
  bool affinity_saved_ = false;
  cpu_set_t old_affinity_;
  bool policy_changed_ = false;
  int old_policy_ = SCHED_OTHER;
  sched_param old_param_{};
  int old_nice_ = 0;
  int dma_fd_ = -1;
};

}  // namespace dubrec
