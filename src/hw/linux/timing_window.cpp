#include "hw/linux/timing_window.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace dubrec {
namespace {

// The lowest real-time priority: enough to keep ordinary tasks off the CPU, while the
// kernel's own real-time threads (interrupt threads at 50) still come first.
constexpr int kFifoPriority = 1;
constexpr int kHighestNice = -20;
// cpu_dma_latency takes the allowed wake-up latency in microseconds as a binary s32.
constexpr int32_t kNoWakeupLatency = 0;

}  // namespace

std::vector<int> allowed_cpus_of_this_thread() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

TimingWindow::TimingWindow(std::string dma_latency_device)
    : dma_latency_device_(std::move(dma_latency_device)) {
  CPU_ZERO(&old_affinity_);
}

TimingWindow::~TimingWindow() {
  close();
}

void TimingWindow::open(const WindowPlan& plan) {
  if (open_) return;
  open_ = true;
  outcome_ = {};
  thread_ = pthread_self();
  tid_ = gettid();
  affinity_saved_ = pthread_getaffinity_np(thread_, sizeof old_affinity_, &old_affinity_) == 0;
  if (affinity_saved_) {
    if (plan.cpu >= 0 && pin(plan.cpu)) {
      outcome_.cpu = plan.cpu;
      outcome_.cpu_isolated = plan.cpu_isolated;
    } else if (plan.fallback_cpu >= 0 && pin(plan.fallback_cpu)) {
      outcome_.cpu = plan.fallback_cpu;
    }
  }
  raise_priority(plan);
  hold_dma_latency();
}

bool TimingWindow::pin(int cpu) {
  if (cpu >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(thread_, sizeof set, &set) == 0;
}

void TimingWindow::raise_priority(const WindowPlan& plan) {
  policy_changed_ = false;
  if (pthread_getschedparam(thread_, &old_policy_, &old_param_) != 0) return;
  bool was_real_time = old_policy_ == SCHED_FIFO || old_policy_ == SCHED_RR;
  // Only the isolated CPU the plan counted on may take a loop that never sleeps.
  bool never_sleeps = outcome_.cpu_isolated && !plan.give_way;
  if (plan.fifo && never_sleeps) {
    outcome_.fifo = set_fifo();
  } else if (plan.fifo) {
    outcome_.fifo_on_demand = fifo_allowed();
  }
  if (!outcome_.fifo && was_real_time) {
    // Started under chrt: a real-time loop that never sleeps would be throttled here.
    sched_param param{};
    policy_changed_ = pthread_setschedparam(thread_, SCHED_OTHER, &param) == 0;
  }
  if (outcome_.fifo) return;
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, id_t(tid_));
  if (errno != 0) return;
  old_nice_ = nice;
  outcome_.nice = setpriority(PRIO_PROCESS, id_t(tid_), kHighestNice) == 0;
}

bool TimingWindow::set_fifo() {
  sched_param param{};
  param.sched_priority = kFifoPriority;
  bool set = pthread_setschedparam(thread_, SCHED_FIFO, &param) == 0;
  policy_changed_ = policy_changed_ || set;
  return set;
}

// Tried and undone: whether the rights (CAP_SYS_NICE, or an rtprio limit) allow it.
bool TimingWindow::fifo_allowed() {
  if (!set_fifo()) return false;
  pthread_setschedparam(thread_, old_policy_, &old_param_);
  return true;
}

bool TimingWindow::take_fifo() {
  if (!open_ || !outcome_.fifo_on_demand || outcome_.fifo) return outcome_.fifo;
  outcome_.fifo = outcome_.giving_way = set_fifo();
  return outcome_.fifo;
}

bool TimingWindow::drop_fifo() {
  if (!open_ || !outcome_.fifo_on_demand || !outcome_.fifo) return false;
  sched_param param{};
  if (pthread_setschedparam(thread_, SCHED_OTHER, &param) != 0) return false;
  outcome_.fifo = outcome_.giving_way = false;
  return true;
}

void TimingWindow::hold_dma_latency() {
  dma_fd_ = ::open(dma_latency_device_.c_str(), O_WRONLY | O_CLOEXEC);
  if (dma_fd_ < 0) return;
  int32_t latency = kNoWakeupLatency;
  // The request lasts as long as the file stays open.
  outcome_.dma_latency = write(dma_fd_, &latency, sizeof latency) == ssize_t(sizeof latency);
  if (!outcome_.dma_latency) {
    ::close(dma_fd_);
    dma_fd_ = -1;
  }
}

void TimingWindow::close() {
  if (!open_) return;
  open_ = false;
  if (dma_fd_ >= 0) ::close(dma_fd_);
  dma_fd_ = -1;
  // Raising the nice value back is always allowed.
  if (outcome_.nice) setpriority(PRIO_PROCESS, id_t(tid_), old_nice_);
  if (policy_changed_) pthread_setschedparam(thread_, old_policy_, &old_param_);
  if (outcome_.cpu >= 0) pthread_setaffinity_np(thread_, sizeof old_affinity_, &old_affinity_);
}

}  // namespace dubrec
