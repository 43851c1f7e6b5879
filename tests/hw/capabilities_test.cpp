// The capabilities of the process: the setcap command the messages name, and the timing
// window of the real Linux PC in a child that is an ordinary user holding the program file's
// capabilities or none. What the window gets through them alone, and that none is left in
// any thread once the capture is over.
#include "hw/linux/capabilities.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "faults/fault_rig.h"
#include "hw/console.h"
#include "hw/linux/every_thread.h"
#include "hw/linux/linux_pc.h"
#include "support/ordinary_user.h"

namespace dubrec {
namespace {

struct CommandCase {
  std::string program;
  std::string command;
};

class SetcapCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(SetcapCommand, QuotesThePathWhereTheShellNeedsIt) {
  EXPECT_EQ(setcap_command(GetParam().program), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SetcapCommand,
    testing::Values(
        CommandCase{"/usr/local/bin/dubrec",
                    "sudo setcap cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep /usr/local/bin/dubrec"},
        CommandCase{"/home/ann/c64 tools/dubrec",
                    "sudo setcap cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep '/home/ann/c64 "
                    "tools/dubrec'"},
        CommandCase{"/home/ann/it's/dubrec",
                    "sudo setcap cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep '/home/ann/it'\\''s/"
                    "dubrec'"}));

constexpr size_t kBufferSize = size_t(1) << 20;
// Far below the buffer: only CAP_IPC_LOCK lets it be locked.
constexpr rlim_t kLockLimit = 64 * 1024;

bool thread_holds_any(pid_t tid) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, tid};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const auto& d : data)
    if (d.effective | d.permitted | d.inheritable) return true;
  return false;
}

int threads_holding_any() {
  int n = 0;
  for (pid_t tid : threads_of_this_process())
    n += thread_holds_any(tid);
  return n;
}

bool may_raise_priority() {
  bool raised = setpriority(PRIO_PROCESS, id_t(gettid()), -20) == 0;
  if (raised) setpriority(PRIO_PROCESS, id_t(gettid()), 0);
  return raised;
}

// A second thread as a window presenter has one: it waits until asked, then tries a
// privileged call of its own.
class SecondThread {
 public:
  SecondThread()
      : thread_([this] {
          tid_ = gettid();
          std::unique_lock lock(mutex_);
          asked_.wait(lock, [this] { return asked; });
          raised = may_raise_priority();
        }) {
    while (tid_.load() == 0)
      std::this_thread::yield();
  }
  pid_t tid() const { return tid_; }
  bool try_privileged_call() {
    {
      std::lock_guard lock(mutex_);
      asked = true;
    }
    asked_.notify_one();
    thread_.join();
    return raised;
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::mutex mutex_;
  std::condition_variable asked_;
  bool asked = false;
  bool raised = false;
  std::thread thread_;
};

// One recording's worth of the Linux PC in this process, reported as a line.
std::string window_and_after() {
  rlimit limit{kLockLimit, kLockLimit};
  if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) return "cannot lower RLIMIT_MEMLOCK";
  LinuxPc pc;
  MachineScope machine(pc);
  StringConsole console;
  ConsoleSinkScope sink(console);
  SecondThread second;
  pc.open_no_port(0x378, 0);
  uint8_t* buffer = pc.allocate_capture_buffer(kBufferSize);
  if (!buffer) return "no buffer";
  disable();
  enable();
  const TimingSummary& window = *pc.last_window();
  bool second_held = thread_holds_any(second.tid());
  pc.give_up_rights();
  int holding = threads_holding_any();
  bool late_nice = may_raise_priority();
  bool second_late_nice = second.try_privileged_call();
  std::string line = format(
      "window: fifo %d, giving way %d, fifo on demand %d, nice %d, locked %d; second thread held "
      "%d; after: %d threads hold any, late nice %d, second thread's late nice %d%s",
      window.outcome.fifo, window.outcome.giving_way, window.outcome.fifo_on_demand,
      window.outcome.nice, window.buffer_locked, second_held, holding, late_nice, second_late_nice,
      console.err.c_str());
  pc.release_capture_buffer(buffer, kBufferSize);
  return line;
}

struct WindowCase {
  const char* name;
  std::vector<int> capabilities;
  std::string report;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowRightsOfAUser : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowRightsOfAUser, AreTheCapabilitiesAloneAndEndWithTheCapture) {
  std::string missing = test::ordinary_user_missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(
      test::in_child_as_user(test::ordinary_user(), GetParam().capabilities, window_and_after),
      GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Users, WindowRightsOfAUser,
    testing::Values(
        WindowCase{"with_the_program_files_capabilities",
                   {CAP_SYS_RAWIO, CAP_SYS_NICE, CAP_IPC_LOCK},
                   "window: fifo 0, giving way 0, fifo on demand 1, nice 1, locked 1; second "
                   "thread held 1; after: "
                   "0 threads hold any, "
                   "late nice 0, second thread's late nice 0"},
        // AddressSanitizer's mlock does nothing and reports success.
        WindowCase{"without_capabilities",
                   {},
                   std::string("window: fifo 0, giving way 0, fifo on demand 0, nice 0, locked ") +
                       (test::kAddressSanitizerBuild ? "1" : "0") +
                       "; second thread held 0; after: 0 threads hold any, late nice 0, second "
                       "thread's late nice 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec
