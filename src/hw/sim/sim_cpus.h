// CPUs beside the simulated PC's own, for a CPU probe: each reads its clock at a steady pace
// and is stopped at steady intervals for a while, as a CPU is by its timer or a device's
// interrupts. The simulator does one thing at a time, so a lane runs when the probe waits
// for it, over the virtual time from its launch to the probe's end: the same readings it
// would have made meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hw/cpu_probe.h"

namespace dubrec {

struct SimCpu {
  int number = 0;
  uint64_t read_ns = 1000;      // from one reading of the clock to the next
  uint64_t stall_every_ns = 0;  // a stall starts at each multiple of this; 0: none
  uint64_t stall_ns = 0;
  bool pinnable = true;  // false: no lane can run there
};

class SimCpus : public ProbeCpus {
 public:
  // `now_ns`: the virtual time, at which the probe starts and stops.
  SimCpus(std::vector<SimCpu> cpus, std::function<uint64_t()> now_ns);

  uint64_t now_ns() override { return now_ns_(); }
  bool start(ProbeLane& lane) override;
  void join() override;

  // Lanes that have run since this was made.
  int lanes_run() const { return lanes_run_; }

 private:
  const SimCpu* find(int number) const;
  static void run(ProbeLane& lane, const SimCpu& cpu);

  std::vector<SimCpu> cpus_;
  std::function<uint64_t()> now_ns_;
  std::vector<ProbeLane*> waiting_;
  int lanes_run_ = 0;
};

}  // namespace dubrec
