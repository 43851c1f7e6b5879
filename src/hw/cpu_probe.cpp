/*
 * Runs one lane per CPU against a shared end time, gathers their figures once all have ended, and
 * ranks the CPUs by them. The figures are empty from start() until stop() has joined the lanes.
 */
#include "hw/cpu_probe.h"

namespace dubrec {

void CpuProbe::start(const std::vector<int>& cpus, uint64_t unit_ns, uint64_t length_ns) {
  stop();
  figures_.clear();
  lanes_.clear();
  // All lanes exist before the first starts: a running lane's place must not move.
  lanes_.reserve(cpus.size());
  uint64_t now = cpus_.now_ns();
  end_ns_.store(now + length_ns, std::memory_order_relaxed);
  for (int cpu : cpus)
    lanes_.emplace_back(cpu, unit_ns, now, end_ns_);
  running_ = true;
  for (ProbeLane& lane : lanes_)
    cpus_.start(lane);
}

void CpuProbe::stop() {
  if (!running_) return;
  running_ = false;
  uint64_t now = cpus_.now_ns();
  // The end is only ever moved forward in time to now; a probe already past its end keeps it.
  if (now < end_ns_.load(std::memory_order_relaxed)) end_ns_.store(now, std::memory_order_relaxed);
  cpus_.join();
  figures_.clear();
  for (const ProbeLane& lane : lanes_) {
    ProbeFigures f = lane.figures();
    // A lane that never ran still has -1 in its figures, so the number comes from the lane.
    f.cpu = lane.cpu();
    figures_.push_back(f);
  }
  lanes_.clear();
}

namespace {

// a / b < c / d for looked times b and d above 0, without rounding.
bool smaller_share(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  // Cross-multiplied in 128 bits, as the product of two 64-bit times can overflow: 3/10 against
  // 1/3 compares 9 with 10.
  return (unsigned __int128)a * d < (unsigned __int128)c * b;
}

bool quieter(const ProbeFigures& x, const ProbeFigures& y) {
  if (smaller_share(x.blind_ns, x.looked_ns, y.blind_ns, y.looked_ns)) return true;
  if (smaller_share(y.blind_ns, y.looked_ns, x.blind_ns, x.looked_ns)) return false;
  if (smaller_share(x.long_spots, x.looked_ns, y.long_spots, y.looked_ns)) return true;
  if (smaller_share(y.long_spots, y.looked_ns, x.long_spots, x.looked_ns)) return false;
  if (x.longest_ns != y.longest_ns) return x.longest_ns < y.longest_ns;
  return x.cpu > y.cpu;
}

}  // namespace

int quietest_cpu(const std::vector<ProbeFigures>& figures) {
  const ProbeFigures* best = nullptr;
  for (const ProbeFigures& f : figures)
    if (f.looked_ns > 0 && (!best || quieter(f, *best))) best = &f;
  return best ? best->cpu : -1;
}

}  // namespace dubrec
