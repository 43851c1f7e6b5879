// The sleeps the program asks for on the thread that reads the port, and the gaps between
// its reads split by them. A capture that gives its CPU away sleeps on purpose for a part of
// a gap in which no edge can come: to the port that is a gap like any other, but it is no
// hole the capture did not plan. What is left of a gap once its sleeps are taken out, each
// at most at the length asked for, is the unplanned part: the wake-ups' lateness, and every
// stop by interrupts, other work or the hypervisor.
//
// The sleeps are noted by the thread that sleeps, the reads by the thread that reads: only
// the thread that made the last status read counts, so that the program's other threads
// sleep as they please. Nothing here allocates or takes a lock: a capture reads the port
// every microsecond and may sleep tens of thousands of times a second.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "realtime/read_gaps.h"

namespace dubrec::realtime {

// A thread as pthread_self names it; 0 is none.
using ThreadId = uintptr_t;

// From `start_ns` the thread asked to sleep for `asked_ns`, and was back at `back_ns`, all on
// the clock of the reads.
struct Sleep {
  uint64_t start_ns = 0;
  uint64_t asked_ns = 0;
  uint64_t back_ns = 0;

  // The time asleep as asked: a sleep cut short by a signal counts only as long as it
  // lasted, the lateness of a wake-up not at all.
  uint64_t planned_ns() const {
    uint64_t lasted = back_ns > start_ns ? back_ns - start_ns : 0;
    return std::min(lasted, asked_ns);
  }
};

// The sleeps of the reading thread since its last status read.
class ReaderSleeps {
 public:
  // A status read by `thread`, which from now on is the one whose sleeps count.
  void read_by(ThreadId thread) {
    if (reader_.load(std::memory_order_relaxed) != thread)
      reader_.store(thread, std::memory_order_relaxed);
  }
  bool is_reader(ThreadId thread) const {
    return thread != 0 && reader_.load(std::memory_order_relaxed) == thread;
  }

  // A sleep of `thread`; one of another thread than the reader is no hole of the capture.
  void slept(ThreadId thread, const Sleep& s) {
    if (!is_reader(thread)) return;
    ++count_;
    planned_ns_ += s.planned_ns();
    if (kept_count_ < kKept) {
      kept_[kept_count_++] = s;
    } else {
      // A thread that sleeps this often between two reads: the last one kept stands for the
      // rest too, from its start to the latest return.
      Sleep& last = kept_[kKept - 1];
      last.back_ns = std::max(last.back_ns, s.back_ns);
    }
  }

  uint64_t count() const { return count_; }
  uint64_t planned_ns() const { return planned_ns_; }
  // True when the reader was inside one of the sleeps at `t` (the lateness of its wake-up
  // included: the program could not look then either).
  bool asleep_at(uint64_t t) const {
    for (size_t i = 0; i < kept_count_; ++i)
      if (t >= kept_[i].start_ns && t <= kept_[i].back_ns) return true;
    return false;
  }

  // The next read begins a new gap.
  void clear() {
    count_ = 0;
    planned_ns_ = 0;
    kept_count_ = 0;
  }

 private:
  static constexpr size_t kKept = 16;

  std::atomic<ThreadId> reader_{0};
  uint64_t count_ = 0;
  uint64_t planned_ns_ = 0;
  std::array<Sleep, kKept> kept_{};
  size_t kept_count_ = 0;
};

// The gaps of a pass with the reader's sleeps taken out.
struct GapSplit {
  ReadGaps unplanned;  // each gap less the sleeps in it, at their lengths asked for
  uint64_t sleeps = 0;
  uint64_t slept_ns = 0;  // the planned parts of the gaps: the sleeps at most as asked
  uint64_t edges_during_sleeps = 0;

  // A gap of `gap_ns` between two reads, with the sleeps `in_gap` made in it.
  void note(uint64_t gap_ns, const ReaderSleeps& in_gap) {
    uint64_t planned = std::min(in_gap.planned_ns(), gap_ns);
    sleeps += in_gap.count();
    slept_ns += planned;
    unplanned.note(gap_ns - planned);
  }
  void add(const GapSplit& other) {
    unplanned.add(other.unplanned);
    sleeps += other.sleeps;
    slept_ns += other.slept_ns;
    edges_during_sleeps += other.edges_during_sleeps;
  }
};

}  // namespace dubrec::realtime
