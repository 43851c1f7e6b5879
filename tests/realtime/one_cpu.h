// A PC with one CPU, for a test that starts processes: the calling thread is put on one CPU
// for the start, so that what it starts inherits that CPU and no other.
#pragma once

#include <pthread.h>
#include <sched.h>

namespace dubrec::realtime {

template <typename Start>
auto started_on(int cpu, Start start) {
  cpu_set_t before, one;
  pthread_getaffinity_np(pthread_self(), sizeof before, &before);
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  auto started = start();
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  return started;
}

}  // namespace dubrec::realtime
