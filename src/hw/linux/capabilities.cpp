#include "hw/linux/capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "hw/linux/every_thread.h"

namespace dubrec {
namespace {

constexpr size_t kPathRoom = 4096;

struct CapabilitySets {
  uint64_t effective = 0;
  uint64_t permitted = 0;
  uint64_t inheritable = 0;
};

int kernel_number(Capability c) {
  switch (c) {
    case Capability::sys_rawio:
      return CAP_SYS_RAWIO;
    case Capability::sys_nice:
      return CAP_SYS_NICE;
    case Capability::ipc_lock:
      return CAP_IPC_LOCK;
  }
  return -1;
}

uint64_t joined(uint32_t low, uint32_t high) {
  return uint64_t(high) << 32 | low;
}

// The sets of thread `tid` (0: the calling thread); false when it cannot be asked (it has
// ended, say).
bool read_sets(pid_t tid, CapabilitySets& sets) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, tid};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  sets.effective = joined(data[0].effective, data[1].effective);
  sets.permitted = joined(data[0].permitted, data[1].permitted);
  sets.inheritable = joined(data[0].inheritable, data[1].inheritable);
  return true;
}

bool holds_any(const CapabilitySets& s) {
  return (s.effective | s.permitted | s.inheritable) != 0;
}

// Only a system call, so that it can run in a signal handler. The ambient set goes with
// the permitted one: the kernel keeps it within permitted and inheritable.
bool clear_this_thread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  return syscall(SYS_capset, &header, data) == 0;
}

bool no_thread_holds_any() {
  for (pid_t tid : threads_of_this_process()) {
    CapabilitySets sets;
    if (read_sets(tid, sets) && holds_any(sets)) return false;
  }
  CapabilitySets own;
  return read_sets(0, own) && !holds_any(own);
}

std::string program_path() {
  char path[kPathRoom];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string("dubrec");
}

bool plain_for_the_shell(const std::string& word) {
  for (char c : word) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) return false;
  }
  return !word.empty();
}

std::string shell_quoted(const std::string& word) {
  if (plain_for_the_shell(word)) return word;
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class ProcessCapabilities : public Capabilities {
 public:
  bool holds(Capability c) const override {
    CapabilitySets sets;
    int bit = kernel_number(c);
    return bit >= 0 && read_sets(0, sets) && (sets.effective >> bit & 1) != 0;
  }
  bool root() const override { return geteuid() == 0; }
  std::string grant_command() const override { return setcap_command(program_path()); }
  // An ordinary user's process without file capabilities holds none: it signals no thread.
  // Whether the step reached every thread in time matters less than what they hold after.
  bool drop_all() override {
    if (no_thread_holds_any()) return true;
    run_on_every_thread(clear_this_thread);
    return no_thread_holds_any();
  }
};

}  // namespace

std::string setcap_command(const std::string& program) {
  return std::string("sudo setcap ") + kProgramCapabilities + " " + shell_quoted(program);
}

Capabilities& process_capabilities() {
  static ProcessCapabilities capabilities;
  return capabilities;
}

}  // namespace dubrec
