/*
 * Runs each probe lane on a thread of its own, bound to the lane's CPU; join waits for the started
 * threads and empties the list, so another round can follow.
 */
#include "hw/linux/probe_threads.h"

#include <pthread.h>
#include <sched.h>

#include <new>
#include <system_error>

namespace dubrec {
namespace {

bool pin_this_thread(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

}  // namespace

bool PinnedProbeThreads::start(ProbeLane& lane) {
  try {
    // The lane is held by reference and must live until join returns.
    threads_.emplace_back([this, &lane] {
      if (pin_this_thread(lane.cpu())) lane.run([this] { return clock_.now_ns(); });
    });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the probe compares the others
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void PinnedProbeThreads::join() {
  for (std::thread& t : threads_)
    t.join();
  threads_.clear();
}

}  // namespace dubrec
