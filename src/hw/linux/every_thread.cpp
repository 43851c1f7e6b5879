#include "hw/linux/every_thread.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace dubrec {
namespace {

// Each round sends to the threads not yet reached; a thread that starts another while the
// step goes round is found in the next one.
constexpr int kRounds = 4;
constexpr int kWaitSteps = 1000;
constexpr long kWaitStepNs = 1000000;

// A real-time signal that nothing else in the program uses. Its handler stays installed
// after the rounds: a signal that comes late runs the step once more instead of ending the
// process, as the default action of a real-time signal would.
int step_signal() {
  return SIGRTMIN + 7;
}

std::atomic<bool (*)()> current_step{nullptr};
std::atomic<int> steps_run{0};
std::atomic<bool> step_failed{false};

void run_step_here(int) {
  int saved = errno;
  bool (*step)() = current_step.load();
  if (step && !step()) step_failed.store(true);
  steps_run.fetch_add(1);
  errno = saved;
}

bool install_handler() {
  struct sigaction sa {};
  sa.sa_handler = run_step_here;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(step_signal(), &sa, nullptr) == 0;
}

bool wait_for_steps(int count) {
  for (int i = 0; i < kWaitSteps && steps_run.load() < count; ++i) {
    timespec ts{0, kWaitStepNs};
    nanosleep(&ts, nullptr);
  }
  return steps_run.load() >= count;
}

std::vector<pid_t> not_reached(const std::vector<pid_t>& reached) {
  std::vector<pid_t> fresh;
  for (pid_t tid : threads_of_this_process())
    if (std::find(reached.begin(), reached.end(), tid) == reached.end()) fresh.push_back(tid);
  return fresh;
}

}  // namespace

std::vector<pid_t> threads_of_this_process() {
  std::vector<pid_t> tids;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return tids;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    const char* end = name + std::strlen(name);
    pid_t tid = 0;
    auto [stop, error] = std::from_chars(name, end, tid);
    if (error == std::errc() && stop == end && tid > 0) tids.push_back(tid);
  }
  closedir(dir);
  return tids;
}

bool run_on_every_thread(bool (*step)()) {
  current_step.store(step);
  step_failed.store(false);
  bool ok = step();
  if (!install_handler()) return false;
  std::vector<pid_t> reached{gettid()};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> fresh = not_reached(reached);
    if (fresh.empty()) return ok && !step_failed.load();
    int expected = steps_run.load();
    for (pid_t tid : fresh) {
      reached.push_back(tid);
      // A thread that has ended meanwhile is no longer there to hold anything.
      if (tgkill(getpid(), tid, step_signal()) == 0) ++expected;
    }
    if (!wait_for_steps(expected)) ok = false;
  }
  return false;
}

}  // namespace dubrec
