// A short look at how often each of a few CPUs would leave a capture blind. On each CPU a
// lane reads the clock in a busy loop, as a capture reads the port and the timer, and notes
// the gaps between its readings. The probe runs while the program waits for the user, so
// that the recording starts no later, and it has ended before the timing window opens: its
// lanes would compete with the capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/units.h"

namespace dubrec {

// How long a probe looks at most. Gaps of over 100 us come some times a second on a busy
// PC, so a shorter look would rank the CPUs by chance; the user takes longer to press PLAY.
inline constexpr unsigned kCpuProbeMs = 2000;
inline constexpr uint64_t kCpuProbeNs = uint64_t(kCpuProbeMs) * (kNsPerSecond / 1000);

// What one lane saw, in nanoseconds of the probe's clock.
struct ProbeFigures {
  int cpu = -1;
  uint64_t looked_ns = 0;    // from the lane's launch to its last reading; 0: it never ran
  uint64_t readings = 0;     // of the clock
  uint64_t blind_spots = 0;  // gaps over one TAP unit
  uint64_t long_spots = 0;   // gaps over 100 us
  uint64_t longest_ns = 0;   // the longest gap
  uint64_t blind_ns = 0;     // the gaps over one TAP unit together
};

// One CPU's part of the probe. The launch time counts as its first reading, so a lane whose
// thread could not start for a while shows that wait as a gap: a capture there would wait
// as long.
class ProbeLane {
 public:
  ProbeLane(int cpu, uint64_t unit_ns, uint64_t launched_ns, const std::atomic<uint64_t>& end_ns)
      : cpu_(cpu), unit_ns_(unit_ns), launched_ns_(launched_ns), end_ns_(&end_ns) {}

  int cpu() const { return cpu_; }
  uint64_t launched_ns() const { return launched_ns_; }

  // Reads `now_ns()` until a reading reaches the probe's end. Nothing in the loop allocates
  // or calls the system but the clock.
  template <typename Clock>
  void run(Clock&& now_ns) {
    ProbeFigures f;
    f.cpu = cpu_;
    uint64_t last = launched_ns_;
    for (;;) {
      uint64_t now = now_ns();
      uint64_t gap = now > last ? now - last : 0;
      last = now;
      ++f.readings;
      if (gap > unit_ns_) [[unlikely]]
        note_gap(f, gap);
      if (now >= end_ns_->load(std::memory_order_relaxed)) break;
    }
    f.looked_ns = last - launched_ns_;
    figures_ = f;
  }

  const ProbeFigures& figures() const { return figures_; }

 private:
  static void note_gap(ProbeFigures& f, uint64_t gap) {
    ++f.blind_spots;
    f.blind_ns += gap;
    if (gap > kStallThresholdNs) ++f.long_spots;
    if (gap > f.longest_ns) f.longest_ns = gap;
  }

  int cpu_;
  uint64_t unit_ns_;
  uint64_t launched_ns_;
  const std::atomic<uint64_t>* end_ns_;
  ProbeFigures figures_;
};

// Where the lanes run and what clock they read: on a PC, threads pinned to its CPUs that
// read CLOCK_MONOTONIC_RAW; in tests, simulated CPUs.
class ProbeCpus {
 public:
  virtual ~ProbeCpus() = default;
  // The time on the lanes' clock.
  virtual uint64_t now_ns() = 0;
  // Has lane.run called on lane.cpu(), at once in the background or at the latest in join.
  // False when the lane cannot run there; its figures then stay empty.
  virtual bool start(ProbeLane& lane) = 0;
  // Returns once every lane started has ended.
  virtual void join() = 0;
};

class CpuProbe {
 public:
  explicit CpuProbe(ProbeCpus& cpus) : cpus_(cpus) {}
  // A probe still running is stopped: its threads never outlive it.
  ~CpuProbe() { stop(); }
  CpuProbe(const CpuProbe&) = delete;
  CpuProbe& operator=(const CpuProbe&) = delete;

  // Starts a lane on each of `cpus` that looks for `length_ns` at most; a gap over `unit_ns`
  // is a blind spot. The figures of an earlier probe are dropped.
  void start(const std::vector<int>& cpus, uint64_t unit_ns, uint64_t length_ns);
  bool running() const { return running_; }
  // Ends the lanes now where they still run, and waits for them.
  void stop();
  // The lanes' figures once stopped, in the order of `cpus`.
  const std::vector<ProbeFigures>& figures() const { return figures_; }

 private:
  ProbeCpus& cpus_;
  std::atomic<uint64_t> end_ns_{0};
  std::vector<ProbeLane> lanes_;
  std::vector<ProbeFigures> figures_;
  bool running_ = false;
};

// The CPU whose lane was blind the smallest share of the time it looked: that share is what
// a capture loses there, and a few long gaps can cost more than many short ones. Ties go to
// fewer gaps over 100 us a second, then to the shorter longest gap, then to the higher CPU
// (CPU 0 tends to take the most interrupts). -1 when no lane looked at all.
int quietest_cpu(const std::vector<ProbeFigures>& figures);

}  // namespace dubrec
