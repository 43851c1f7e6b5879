#include "flow/head_watch.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <string>
#include <system_error>

#include "capture/live_capture.h"
#include "capture/recorders.h"
#include "display/alignment.h"
#include "display/font.h"
#include "display/presenter.h"
#include "hw/console.h"

namespace dubrec {
namespace {

// A window of figures ends every half second of tape; a look this often shows it soon.
constexpr auto kLookInterval = std::chrono::milliseconds(100);
// The thread reads no entry closer than this to the write position, so that it never reads
// the cache line the capture is writing (which would cost the capture a miss on its next
// store there); a spot that is not settled yet lies within the last two entries.
constexpr ptrdiff_t kLagBytes = 128;
constexpr int kLowestNice = 19;

const char kScreenPlusMinus[] = {kPlusMinusChar, '\0'};

// SCHED_IDLE: the scheduler runs the thread only where no other task wants the CPU, and never
// lets it preempt one. Where that is refused, the lowest nice value.
void give_way_to_every_other_task() {
  sched_param none{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0) return;
  setpriority(PRIO_PROCESS, id_t(gettid()), kLowestNice);
}

// The capture thread holds its CPU by the time it stores its first entry (the timing window
// pins it there): this thread moves to the other CPUs it may use, so that it never waits in
// that CPU's queue, where the scheduler would sooner or later hand it a slice of the capture's
// time. False where it has no other (one CPU, or a capture that is not pinned): then it stays
// where it is.
bool keep_off_the_cpus_of(pthread_t capture) {
  cpu_set_t theirs, mine, rest;
  if (pthread_getaffinity_np(capture, sizeof theirs, &theirs) != 0) return false;
  if (pthread_getaffinity_np(pthread_self(), sizeof mine, &mine) != 0) return false;
  CPU_ZERO(&rest);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mine) && !CPU_ISSET(cpu, &theirs)) CPU_SET(cpu, &rest);
  if (CPU_COUNT(&rest) == 0) return false;
  return CPU_COUNT(&rest) == CPU_COUNT(&mine) ||
         pthread_setaffinity_np(pthread_self(), sizeof rest, &rest) == 0;
}

// On CPUs of its own the thread can give way to every other task there. On the capture's CPU
// it keeps the ordinary priority it was made with: a capture at nice -20 leaves a SCHED_IDLE
// thread a few hundredths of a percent of the CPU, in slices seconds apart, and the figures
// would stop; an ordinary thread gets the ~0.2 ms a second it needs, and the capture notes
// those moments as it notes any other task's. A capture at SCHED_FIFO gives up nothing to it
// either way. The choice is made once: an ordinary user cannot leave SCHED_IDLE again.
void settle_beside(pthread_t capture) {
  if (keep_off_the_cpus_of(capture)) give_way_to_every_other_task();
}

EntryLayout layout_of_this_capture() {
  return last_capture_edges();
}

// Signals blocked while the thread is made, so that it starts with all of them blocked.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

void HeadWatch::capture_begins(const uint8_t* buffer, const BlindSpotLog& spots) {
  stop_thread();
  buffer_ = buffer;
  spots_ = &spots;
  capture_thread_ = pthread_self();
  started_ = false;
  console_written_ = false;
  out_of_memory_ = false;
  stop_ = false;
  try {
    SignalsBlocked blocked;
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    // No thread to be had: the figures come once the capture is over.
  }
}

void HeadWatch::capture_ended(const uint8_t* end) {
  stop_thread();
  try {
    if (buffer_ && !out_of_memory_ && (started_ || start_meter(end)) && meter_.finish(end)) show();
  } catch (const std::bad_alloc&) {
    // The figures are advice: without the memory for them the recording goes on without.
  }
  if (console_written_) console_out("\n");
  buffer_ = nullptr;
}

void HeadWatch::watch() {
  std::unique_lock lock(mutex_);
  while (!stop_ && !out_of_memory_) {
    wake_.wait_for(lock, kLookInterval);
    if (stop_) break;
    try {
      look();
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
    }
  }
}

// The capture stores its first entry (the reference of every interval) once the timing has
// started; its entry layout is known by then, and whether a window shows the screen (it
// opens with the graphics mode).
bool HeadWatch::start_meter(const uint8_t* end) {
  if (!end || end < buffer_ + 2) return false;
  meter_.start(buffer_, layout_of_this_capture(), spots_);
  to_console_ = console_is_terminal() && !window_shown();
  started_ = true;
  return true;
}

void HeadWatch::look() {
  const uint8_t* end = live_capture::stored_end();
  if (!end || end < buffer_) return;  // not begun yet, or over
  if (!started_) {
    if (!start_meter(end)) return;
    settle_beside(capture_thread_);
  }
  if (end - buffer_ <= kLagBytes) return;
  if (meter_.take(end - kLagBytes)) show();
}

void HeadWatch::show() {
  const HeadFigures& figures = *meter_.figures();
  show_head_figures(head_figures_line(figures, kScreenPlusMinus).c_str());
  if (!to_console_) return;
  console_rewrite_line("Head " + head_figures_line(figures, "+-"));
  console_written_ = true;
}

void HeadWatch::stop_thread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace dubrec
