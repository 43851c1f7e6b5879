#include "hw/linux/port_access.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/exit_error.h"
#include "base/units.h"
#include "hw/console.h"
#include "hw/linux/direct_port.h"
#include "hw/linux/root_files.h"

namespace dubrec {
namespace {

// The X1541 cable puts its read and sense lines on control-register pins.
constexpr int32_t kCableX1541 = 1;
// Where Debian puts /dev/parport* when the device file cannot tell.
constexpr const char kUsualPortGroup[] = "lp";

class SystemPortOpeners : public PortOpeners {
 public:
  PpdevResult open_ppdev(const std::string& device) override { return dubrec::open_ppdev(device); }
  IoPorts& io_ports() override { return system_io_ports(); }
};

std::string device_group(const std::string& device) {
  struct stat st;
  if (stat(device.c_str(), &st) != 0) return kUsualPortGroup;
  group g;
  group* found = nullptr;
  char buf[4096];
  if (getgrgid_r(st.st_gid, &g, buf, sizeof buf, &found) != 0 || !found) return kUsualPortGroup;
  return found->gr_name;
}

// The kernel lockdown mode in force ("integrity", "confidentiality"), or "" when none.
std::string lockdown_mode(const std::string& root) {
  auto text = read_small_file(under_root(root, "/sys/kernel/security/lockdown"));
  if (!text) return "";
  size_t open = text->find('['), close = text->find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  std::string mode = text->substr(open + 1, close - open - 1);
  return mode == "none" ? "" : mode;
}

// What stands in the way of ppdev, with what to do about it.
std::string ppdev_trouble(const PpdevResult& r, const std::string& shown,
                          const std::string& device) {
  if (r.step == PpdevStep::open) {
    switch (r.error) {
      case ENOENT:
        return shown + " is missing (load the ppdev module: modprobe ppdev; and join the group " +
               kUsualPortGroup + ")";
      case EACCES:
      case EPERM:
        return shown + " is not open to you (join its group " + device_group(device) +
               ": usermod -aG " + device_group(device) + " $USER, then log in again)";
      case ENXIO:
      case ENODEV:
        return shown + " has no port behind it (load the parport_pc module: modprobe parport_pc)";
    }
  }
  if (r.step == PpdevStep::exclusive && r.error == ENOTTY) return shown + " is not a ppdev device";
  if (r.step == PpdevStep::claim && (r.error == ENXIO || r.error == EBUSY))
    return shown + " is held by another program or driver, or has no port behind it";
  const char* step = r.step == PpdevStep::open        ? "open"
                     : r.step == PpdevStep::exclusive ? "PPEXCL"
                                                      : "PPCLAIM";
  return shown + " cannot be used (" + step + ": " + std::strerror(r.error) + ")";
}

// What stands in the way of direct port I/O, with what to do about it. The kernel grants
// ioperm to a thread that holds CAP_SYS_RAWIO, unless it is locked down.
std::string direct_trouble(int error, const std::string& root, const Capabilities& capabilities) {
  if (error == EPERM || error == EACCES) {
    std::string mode = lockdown_mode(root);
    if (!mode.empty())
      return "direct port I/O is refused even to root while the kernel is locked down (lockdown: " +
             mode + ", often switched on by Secure Boot)";
    if (!capabilities.holds(Capability::sys_rawio))
      return "direct port I/O needs CAP_SYS_RAWIO (give dubrec its capabilities: " +
             capabilities.grant_command() + ")";
    return "direct port I/O is refused although dubrec holds CAP_SYS_RAWIO (a container or a "
           "security module may forbid it)";
  }
  // Kernels built without ioperm answer ENOSYS, as do processors without I/O ports.
  if (error == ENOSYS) return "direct port I/O is not available with this kernel or processor";
  return std::string("direct port I/O was refused (") + std::strerror(error) + ")";
}

std::string hex4(uint16_t value) {
  return format("%04x", value);
}

PortAccess direct_access(IoPorts& io, uint16_t base, std::unique_ptr<PortBackend> claim,
                         const std::string& device) {
  PortAccess access;
  access.how = "direct port I/O at " + hex4(base);
  if (claim) access.how += " (port claimed through " + device + ")";
  access.port = std::make_unique<DirectPort>(io, base, std::move(claim));
  return access;
}

}  // namespace

PortOpeners& system_port_openers() {
  static SystemPortOpeners openers;
  return openers;
}

PortAccess open_port_access(int32_t lptnum, uint16_t base, int32_t cable, const std::string& root,
                            PortOpeners& openers, const Capabilities& capabilities) {
  std::string shown = "/dev/parport" + std::to_string(lptnum - 1);
  std::string device = under_root(root, shown);
  std::string cannot = format("Can't reach LPT%d at %s: ", lptnum, hex4(base).c_str());
  IoPorts& io = openers.io_ports();

  if (cable == kCableX1541) {
    int error = io.request(base, kParallelPortSpan);
    if (error != 0)
      fail(kExitUsage, cannot +
                           "the X1541 cable is read on control pins, which only direct port I/O "
                           "can read, and " +
                           direct_trouble(error, root, capabilities) + "!\n");
    // Best effort: without the claim a kernel driver could still touch the port.
    return direct_access(io, base, openers.open_ppdev(device).port, shown);
  }

  PpdevResult ppdev = openers.open_ppdev(device);
  if (ppdev.port) {
    PortAccess access{std::move(ppdev.port), "ppdev " + shown};
    if (ppdev.shared) access.how += " (shared with another driver)";
    return access;
  }
  int error = io.request(base, kParallelPortSpan);
  if (error == 0) return direct_access(io, base, nullptr, shown);
  fail(kExitUsage, cannot + ppdev_trouble(ppdev, shown, device) + ", and " +
                       direct_trouble(error, root, capabilities) + "!\n");
}

}  // namespace dubrec
