// The rights that the program file can carry in place of root: CAP_SYS_RAWIO for direct port
// I/O, CAP_SYS_NICE for the priority of the timing window, CAP_IPC_LOCK for locking the
// capture buffer beyond RLIMIT_MEMLOCK. The kernel checks each in the calling thread's
// effective set; nothing here asks for more than the process was given.
#pragma once

#include <string>

namespace dubrec {

enum class Capability { sys_rawio, sys_nice, ipc_lock };

// The capabilities `make install-caps` gives the program file, in setcap's words.
inline constexpr char kProgramCapabilities[] = "cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep";

// "sudo setcap cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep <program>", the path quoted for the
// shell where it needs to be.
std::string setcap_command(const std::string& program);

class Capabilities {
 public:
  virtual ~Capabilities() = default;
  // `c` is in the calling thread's effective set.
  virtual bool holds(Capability c) const = 0;
  // The effective user id is 0: the rights come with the user, not with the program file.
  virtual bool root() const = 0;
  // The command that gives this program file its capabilities, for the messages.
  virtual std::string grant_command() const = 0;
  // Empties every capability set of every thread of the process; an ordinary user cannot
  // get them back. Not for the timing window: it reads files and signals threads. False
  // when some thread still holds a capability afterwards.
  virtual bool drop_all() = 0;
};

// The capabilities of this process.
Capabilities& process_capabilities();

}  // namespace dubrec
