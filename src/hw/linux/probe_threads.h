// The CPU probe's lanes on a PC: one thread per lane, pinned to the lane's CPU, reading the
// clock the capture's timer counts from.
#pragma once

#include <thread>
#include <vector>

#include "hw/cpu_probe.h"
#include "hw/linux/monotonic_clock.h"

namespace dubrec {

class PinnedProbeThreads : public ProbeCpus {
 public:
  explicit PinnedProbeThreads(MonotonicClock& clock) : clock_(clock) {}
  ~PinnedProbeThreads() override { join(); }

  uint64_t now_ns() override { return clock_.now_ns(); }
  // A thread that cannot be pinned runs nothing: figures from another CPU would mislead.
  bool start(ProbeLane& lane) override;
  void join() override;

 private:
  MonotonicClock& clock_;
  std::vector<std::thread> threads_;
};

}  // namespace dubrec
