// The stand-in as the program meets it, LD_PRELOADed into the unmodified dubrec: the
// C library calls that reach the parallel port are caught here, and everything else goes
// on to the C library.
//
// - open/open64/openat/openat64 of /dev/parport<LPT - 1> give a descriptor of our own (a
//   memfd, so that close and dup behave); ioctl on it serves PPEXCL, PPCLAIM, PPRELEASE,
//   PPRSTATUS, PPRCONTROL and PPWCONTROL, anything else ENOTTY.
// - open or fopen/fopen64 of the kernel's files of the port give a memfd with what the kernel
//   would write there (libstdc++'s ifstream opens through fopen64): base-addr and irq of
//   /proc/sys/dev/parport/parport<LPT - 1>, its devices/active, and where the port has an IRQ
//   /proc/irq/<IRQ>/effective_affinity_list and smp_affinity_list; opendir, readdir and
//   closedir of its devices/ list the other driver of the kind of port (DUBREC_STANDIN_PORT),
//   if it has one.
// - PPCLAIM answers as the kernel does for that kind of port: granted, refused, granted late;
//   refused too where exclusive access was asked while another driver is registered, which
//   the kernel would note in its log.
// - clock_nanosleep and nanosleep go on to the C library; those of the thread that reads the
//   port are noted (start, length asked, return), so that the report can tell the sleeps
//   the capture planned from the holes it did not (reader_sleeps.h).
// - With DUBREC_STANDIN_REAL_TIME=refused, pthread_setschedparam and sched_setscheduler refuse
//   SCHED_FIFO and SCHED_RR with EPERM, as a system does that grants nice -20 and no real-time
//   priority (a cgroup without a real-time budget, say); other policies go through.
//
// Settings are read and the tape is loaded before main runs, so that a bad setting ends
// the process at once. The report is written at exit by the process that opened the port.
// The port is read from one thread at a time; whichever thread that is, the program's own
// thread start and join order our plain state as they order its own.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hw/linux/monotonic_clock.h"
#include "hw/sim/port_kind.h"
#include "realtime/realtime_datasette.h"
#include "realtime/standin_port.h"
#include "realtime/standin_report.h"
#include "realtime/standin_settings.h"
#include "sim/demo_tape.h"
#include "sim/pass_plan.h"
#include "tap/tap_reader.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace dubrec::realtime {
namespace {

struct Standin {
  StandinSettings settings;
  std::string tape_name;
  TapeSignal tape;
  uint64_t origin_ns = 0;
  const PortKind* kind = nullptr;
  std::string device_path;  // /dev/parportN
  // The kernel's files of the port, by path: what a read of each gives.
  std::vector<std::pair<std::string, std::string>> files;
  std::string devices_path;  // /proc/sys/dev/parport/parportN/devices
  std::optional<RealtimeDatasette> datasette;
  std::optional<StandinPort> port;
  bool opened = false;  // the port was opened in this process
  bool exclusive = false;
  bool claimed = false;
  uint64_t claims = 0;
  uint64_t exclusive_asked = 0;
  uint64_t kernel_log_errors = 0;  // refusals the kernel would have logged
  std::atomic<uint64_t> real_time_refused{0};
};

// Made before main, never freed: a thread still reading the port during exit must not
// find it gone.
Standin* standin = nullptr;
std::atomic<int> port_fd{-1};

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
using NanosleepFn = int (*)(const timespec*, timespec*);

// Set while the thread is inside a sleep that is noted, or inside the stand-in's own wait:
// a C library whose nanosleep calls clock_nanosleep through the PLT makes one sleep, not
// two, and the stand-in's waits are none of the program's. Initial-exec: the library is
// preloaded, and a look at the flag must cost no call.
__attribute__((tls_model("initial-exec"))) thread_local bool inside_sleep = false;

ThreadId this_thread() {
  return ThreadId(pthread_self());
}
using SetSchedParamFn = int (*)(pthread_t, int, const sched_param*);
using SetSchedulerFn = int (*)(pid_t, int, const sched_param*);

[[noreturn]] void give_up(int code, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  _exit(code);
}

TapeSignal load_tape(const StandinSettings& s) {
  if (!s.tape_path) return demo_tape();
  TapReadResult r = read_tap_file(*s.tape_path);
  if (!r.tap) {
    bool unreadable = r.error.find("cannot open") != std::string::npos ||
                      r.error.find("read error") != std::string::npos;
    give_up(unreadable ? kStandinExitNoTape : kStandinExitBadTape, "dubrec-standin: " + r.error);
  }
  return tape_signal_of(*r.tap);
}

void serve_kernel_files(Standin& s) {
  int n = s.settings.lpt - 1;
  std::string folder = "/proc/sys/dev/parport/parport" + std::to_string(n);
  s.device_path = "/dev/parport" + std::to_string(n);
  // PC parallel ports have their ECP registers 0x400 above the base.
  s.files.emplace_back(folder + "/base-addr", std::to_string(s.settings.base) + "\t" +
                                                  std::to_string(s.settings.base + 0x400) + "\n");
  s.files.emplace_back(folder + "/irq", std::to_string(s.kind->irq) + "\n");
  bool holds = s.kind->holder && s.kind->claim != ClaimAnswer::granted;
  s.files.emplace_back(folder + "/devices/active",
                       std::string(holds ? s.kind->holder : "none") + "\n");
  if (s.kind->irq >= 0) {
    std::string irq = "/proc/irq/" + std::to_string(s.kind->irq) + "/";
    s.files.emplace_back(irq + "effective_affinity_list", s.settings.irq_cpus + "\n");
    s.files.emplace_back(irq + "smp_affinity_list", s.settings.irq_cpus + "\n");
  }
  s.devices_path = folder + "/devices";
}

const std::string* served_file(const char* path) {
  if (!standin || !path) return nullptr;
  for (const auto& [served, text] : standin->files)
    if (served == path) return &text;
  return nullptr;
}

void set_up() {
  StandinSettingsResult r = read_standin_settings(process_environment());
  if (!r.error.empty()) give_up(kStandinExitUsage, r.error);
  auto* s = new Standin;
  s->settings = r.settings;
  s->origin_ns = raw_monotonic_clock().now_ns();
  s->tape = load_tape(s->settings);
  s->tape_name = s->settings.tape_path.value_or("demo");
  s->kind = find_port_kind(s->settings.port_kind);
  serve_kernel_files(*s);
  UserTiming timing;
  timing.running_at_start = s->settings.running;
  timing.reaction_ns = s->settings.reaction_ms * kNsPerMs;
  timing.lead_in_ns = s->settings.lead_in_ms * kNsPerMs;
  timing.tail_ns = s->settings.tail_ms * kNsPerMs;
  PassSpread spread{s->settings.passes, s->settings.speed_spread_ppm, s->settings.start_spread_ms,
                    s->settings.seed};
  // As in the simulator: the first pass plays from the start at the nominal speed, later
  // ones where the user's rewinding left the tape, at the motor's speed of the day.
  std::vector<TapeMotion> passes = plan_passes(s->tape, spread);
  passes.front() = TapeMotion{};
  s->datasette.emplace(s->tape, timing, std::move(passes));
  s->port.emplace(*s->datasette, *find_wiring(s->settings.cable), s->settings.read_ns,
                  raw_monotonic_clock());
  standin = s;
}

void write_report() {
  if (!standin || !standin->opened || !standin->settings.report_path) return;
  const Standin& s = *standin;
  std::string text = standin_report({s.settings,
                                     s.tape_name,
                                     *s.datasette,
                                     *s.port,
                                     s.origin_ns,
                                     {s.claims, s.exclusive_asked, s.kernel_log_errors},
                                     s.real_time_refused.load()});
  FILE* f = std::fopen(s.settings.report_path->c_str(), "w");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok)
    std::fprintf(stderr, "dubrec-standin: couldn't write the report %s: %s\n",
                 s.settings.report_path->c_str(), std::strerror(errno));
}

__attribute__((constructor)) void load_standin() {
  set_up();
}

__attribute__((destructor)) void unload_standin() {
  write_report();
}

bool needs_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int fail_with(int error) {
  errno = error;
  return -1;
}

// A descriptor that reads `text` from its start.
int text_descriptor(const std::string& text) {
  int fd = memfd_create("dubrec-standin-base-addr", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (write(fd, text.data(), text.size()) != ssize_t(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return fail_with(EIO);
  }
  return fd;
}

int open_port(int flags) {
  if ((flags & O_ACCMODE) != O_RDWR) return fail_with(EACCES);
  // One program at a time: ppdev would let a second one open, never claim.
  if (port_fd.load() >= 0) return fail_with(EBUSY);
  int fd = memfd_create("dubrec-standin-parport", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  if (fd < 0) return -1;
  standin->opened = true;
  standin->exclusive = false;
  standin->claimed = false;
  port_fd.store(fd);
  return fd;
}

// Our answer to an open of `path`, or nullopt when the C library is to answer.
std::optional<int> served_open(const char* path, int flags) {
  if (!standin || !path) return std::nullopt;
  if (standin->device_path == path) return open_port(flags);
  if (const std::string* text = served_file(path)) {
    if ((flags & O_ACCMODE) != O_RDONLY) return fail_with(EACCES);
    return text_descriptor(*text);
  }
  return std::nullopt;
}

// As the kernel answers PPCLAIM for the kind of port.
int claim_port(Standin& s) {
  ++s.claims;
  if (s.exclusive) ++s.exclusive_asked;
  if (s.kind->claim == ClaimAnswer::busy) return fail_with(EBUSY);
  if (s.kind->claim == ClaimAnswer::exclusive) return fail_with(ENXIO);
  // Exclusive access beside another registered driver: refused, with a line in the log.
  if (s.exclusive && s.kind->holder) {
    ++s.kernel_log_errors;
    return fail_with(ENXIO);
  }
  if (s.kind->claim == ClaimAnswer::delayed) {
    inside_sleep = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(s.kind->claim_delay_ms));
    inside_sleep = false;
  }
  s.claimed = true;
  s.port->claim(s.kind->irq >= 0);
  return 0;
}

int port_ioctl(unsigned long request, void* arg) {
  Standin& s = *standin;
  auto* byte = static_cast<unsigned char*>(arg);
  switch (request) {
    case PPEXCL:
      // As ppdev: exclusive access must be asked for before the first claim.
      if (s.claimed) return fail_with(EBUSY);
      s.exclusive = true;
      return 0;
    case PPCLAIM:
      if (s.claimed) return fail_with(EINVAL);
      return claim_port(s);
    case PPRELEASE:
      if (!s.claimed) return fail_with(EINVAL);
      s.claimed = false;
      return 0;
    case PPRSTATUS:
    case PPRCONTROL:
    case PPWCONTROL:
      if (!s.claimed) return fail_with(EINVAL);
      if (!byte) return fail_with(EFAULT);
      if (request == PPRSTATUS) {
        s.datasette->sleeps().read_by(this_thread());
        *byte = s.port->read_status();
      } else if (request == PPRCONTROL) {
        *byte = s.port->read_control();
      } else {
        s.port->write_control(*byte);
      }
      return 0;
    default:
      return fail_with(ENOTTY);
  }
}

// A real-time policy that the system of the settings does not grant.
bool refused_policy(int policy) {
  if (!standin || !standin->settings.real_time_refused) return false;
  if ((policy & ~SCHED_RESET_ON_FORK) != SCHED_FIFO && (policy & ~SCHED_RESET_ON_FORK) != SCHED_RR)
    return false;
  ++standin->real_time_refused;
  return true;
}

}  // namespace
}  // namespace dubrec::realtime

using namespace dubrec::realtime;

#define MODE_ARGUMENT(flags)               \
  mode_t mode = 0;                         \
  if (needs_mode(flags)) {                 \
    va_list args;                          \
    va_start(args, flags);                 \
    mode = mode_t(va_arg(args, unsigned)); \
    va_end(args);                          \
  }

STANDIN_EXPORT int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  if (auto fd = served_open(path, flags)) return *fd;
  static const auto next = real<OpenFn>("open");
  return next(path, flags, mode);
}

STANDIN_EXPORT int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  if (auto fd = served_open(path, flags)) return *fd;
  static const auto next = real<OpenFn>("open64");
  return next(path, flags, mode);
}

STANDIN_EXPORT int openat(int dir, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  if (path[0] == '/')
    if (auto fd = served_open(path, flags)) return *fd;
  static const auto next = real<OpenatFn>("openat");
  return next(dir, path, flags, mode);
}

STANDIN_EXPORT int openat64(int dir, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  if (path[0] == '/')
    if (auto fd = served_open(path, flags)) return *fd;
  static const auto next = real<OpenatFn>("openat64");
  return next(dir, path, flags, mode);
}

namespace {

FILE* served_fopen(const char* path, const char* mode, FopenFn next) {
  if (const std::string* text = served_file(path)) {
    if (!mode || mode[0] != 'r' || std::strchr(mode, '+')) return fail_with(EACCES), nullptr;
    int fd = text_descriptor(*text);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
  }
  return next(path, mode);
}

}  // namespace

STANDIN_EXPORT FILE* fopen(const char* path, const char* mode) {
  static const auto next = real<FopenFn>("fopen");
  return served_fopen(path, mode, next);
}

STANDIN_EXPORT FILE* fopen64(const char* path, const char* mode) {
  static const auto next = real<FopenFn>("fopen64");
  return served_fopen(path, mode, next);
}

namespace {

// The list of the port's drivers as opendir gives it: the names, and the entry readdir fills.
struct ServedDir {
  std::vector<std::string> names;
  size_t next = 0;
  dirent entry{};
};

std::mutex served_dirs_mutex;
std::vector<ServedDir*> served_dirs;

ServedDir* served_dir(DIR* dir) {
  std::lock_guard lock(served_dirs_mutex);
  for (ServedDir* d : served_dirs)
    if (reinterpret_cast<DIR*>(d) == dir) return d;
  return nullptr;
}

dirent* next_entry(ServedDir& d) {
  if (d.next >= d.names.size()) return nullptr;
  d.entry = dirent{};
  std::snprintf(d.entry.d_name, sizeof d.entry.d_name, "%s", d.names[d.next++].c_str());
  return &d.entry;
}

}  // namespace

STANDIN_EXPORT DIR* opendir(const char* path) {
  using OpendirFn = DIR* (*)(const char*);
  static const auto next = real<OpendirFn>("opendir");
  if (standin && standin->devices_path == std::string_view(path)) {
    auto* d = new ServedDir;
    d->names = {".", "..", "active"};
    if (standin->kind->holder) d->names.push_back(standin->kind->holder);
    std::lock_guard lock(served_dirs_mutex);
    served_dirs.push_back(d);
    return reinterpret_cast<DIR*>(d);
  }
  return next(path);
}

STANDIN_EXPORT dirent* readdir(DIR* dir) {
  using ReaddirFn = dirent* (*)(DIR*);
  static const auto next = real<ReaddirFn>("readdir");
  if (ServedDir* d = served_dir(dir)) return next_entry(*d);
  return next(dir);
}

// The same entry as readdir on a 64-bit system.
STANDIN_EXPORT dirent64* readdir64(DIR* dir) {
  using Readdir64Fn = dirent64* (*)(DIR*);
  static const auto next = real<Readdir64Fn>("readdir64");
  static_assert(sizeof(dirent) == sizeof(dirent64));
  if (ServedDir* d = served_dir(dir)) return reinterpret_cast<dirent64*>(next_entry(*d));
  return next(dir);
}

STANDIN_EXPORT int closedir(DIR* dir) {
  using ClosedirFn = int (*)(DIR*);
  static const auto next = real<ClosedirFn>("closedir");
  if (ServedDir* d = served_dir(dir)) {
    std::lock_guard lock(served_dirs_mutex);
    served_dirs.erase(std::find(served_dirs.begin(), served_dirs.end(), d));
    delete d;
    return 0;
  }
  return next(dir);
}

STANDIN_EXPORT int close(int fd) {
  static const auto next = real<CloseFn>("close");
  int ours = fd;
  if (fd >= 0) port_fd.compare_exchange_strong(ours, -1);
  return next(fd);
}

STANDIN_EXPORT int ioctl(int fd, unsigned long request, ...) __THROW {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (fd >= 0 && fd == port_fd.load(std::memory_order_relaxed)) return port_ioctl(request, arg);
  static const auto next = real<IoctlFn>("ioctl");
  return next(fd, request, arg);
}

namespace {

// The calling thread's sleeps are noted where it reads the port and is not inside a sleep
// already noted.
bool notes_sleeps_of(ThreadId thread) {
  return standin && !inside_sleep && standin->datasette->sleeps().is_reader(thread);
}

// A valid timespec in ns; one beyond 584 years stays at the most a uint64_t holds.
uint64_t ns_of(const timespec& t) {
  constexpr uint64_t kNsPerSecond = 1000000000;
  if (uint64_t(t.tv_sec) >= UINT64_MAX / kNsPerSecond) return UINT64_MAX;
  return uint64_t(t.tv_sec) * kNsPerSecond + uint64_t(t.tv_nsec);
}

// What a sleep asks for: `request` itself, or with TIMER_ABSTIME the time from now on
// `clock` to it. None for a request the C library refuses, which is no sleep.
std::optional<uint64_t> asked_length(clockid_t clock, int flags, const timespec* request) {
  if (!request || request->tv_sec < 0 || request->tv_nsec < 0 || request->tv_nsec >= 1000000000)
    return std::nullopt;
  uint64_t asked = ns_of(*request);
  if (!(flags & TIMER_ABSTIME)) return asked;
  timespec now;
  if (clock_gettime(clock, &now) != 0) return std::nullopt;
  return asked > ns_of(now) ? asked - ns_of(now) : 0;
}

// Runs `sleep` (the C library's) for the reading thread `thread`, and notes it when it slept:
// `slept(result, errno)` says whether it did, in full or cut short by a signal.
template <typename SleepCall, typename Slept>
int noted_sleep(ThreadId thread, uint64_t asked, SleepCall sleep, Slept slept) {
  inside_sleep = true;
  uint64_t start = dubrec::raw_monotonic_clock().now_ns();
  int result = sleep();
  int error = errno;
  uint64_t back = dubrec::raw_monotonic_clock().now_ns();
  inside_sleep = false;
  if (slept(result, error)) standin->datasette->sleeps().slept(thread, Sleep{start, asked, back});
  errno = error;
  return result;
}

}  // namespace

STANDIN_EXPORT int clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                                   timespec* remain) {
  static const auto next = real<ClockNanosleepFn>("clock_nanosleep");
  ThreadId thread = this_thread();
  std::optional<uint64_t> asked;
  if (notes_sleeps_of(thread)) asked = asked_length(clock, flags, request);
  if (!asked) return next(clock, flags, request, remain);
  // clock_nanosleep answers with the error number, and sets no errno.
  return noted_sleep(
      thread, *asked, [&] { return next(clock, flags, request, remain); },
      [](int result, int) { return result == 0 || result == EINTR; });
}

STANDIN_EXPORT int nanosleep(const timespec* request, timespec* remain) {
  static const auto next = real<NanosleepFn>("nanosleep");
  ThreadId thread = this_thread();
  std::optional<uint64_t> asked;
  if (notes_sleeps_of(thread)) asked = asked_length(CLOCK_MONOTONIC, 0, request);
  if (!asked) return next(request, remain);
  return noted_sleep(
      thread, *asked, [&] { return next(request, remain); },
      [](int result, int error) { return result == 0 || error == EINTR; });
}

STANDIN_EXPORT int pthread_setschedparam(pthread_t thread, int policy,
                                         const sched_param* param) __THROW {
  if (refused_policy(policy)) return EPERM;
  static const auto next = real<SetSchedParamFn>("pthread_setschedparam");
  return next(thread, policy, param);
}

STANDIN_EXPORT int sched_setscheduler(pid_t pid, int policy, const sched_param* param) __THROW {
  if (refused_policy(policy)) return fail_with(EPERM);
  static const auto next = real<SetSchedulerFn>("sched_setscheduler");
  return next(pid, policy, param);
}
