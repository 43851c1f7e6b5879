/*
 * Plays probe lanes on simulated CPUs one after another: start() only queues a lane, which must
 * stay alive until join() runs it and empties the queue.
 */
#include "hw/sim/sim_cpus.h"

namespace dubrec {

SimCpus::SimCpus(std::vector<SimCpu> cpus, std::function<uint64_t()> now_ns)
    : cpus_(std::move(cpus)), now_ns_(std::move(now_ns)) {}

const SimCpu* SimCpus::find(int number) const {
  for (const SimCpu& cpu : cpus_)
    if (cpu.number == number) return &cpu;
  return nullptr;
}

bool SimCpus::start(ProbeLane& lane) {
  const SimCpu* cpu = find(lane.cpu());
  if (!cpu || !cpu->pinnable) return false;
  waiting_.push_back(&lane);
  return true;
}

void SimCpus::join() {
  for (ProbeLane* lane : waiting_)
    run(*lane, *find(lane->cpu()));
  lanes_run_ += int(waiting_.size());
  waiting_.clear();
}

void SimCpus::run(ProbeLane& lane, const SimCpu& cpu) {
  uint64_t t = lane.launched_ns();
  uint64_t every = cpu.stall_every_ns;
  // The first multiple of the interval after the launch: with an interval of 1000, a launch at
  // 2500 gives 3000.
  uint64_t next_stall = every ? (t / every + 1) * every : UINT64_MAX;
  lane.run([&] {
    t += cpu.read_ns;
    if (t >= next_stall) {
      t += cpu.stall_ns;
      // Stalls that would start during this one are skipped, not added to it.
      while (next_stall <= t)
        next_stall += every;
    }
    return t;
  });
}

}  // namespace dubrec
