#include "hw/linux/port_access.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/exit_error.h"
#include "base/units.h"
#include "hw/console.h"
#include "hw/linux/direct_port.h"
#include "hw/linux/kernel_ports.h"
#include "hw/linux/root_files.h"
#include "hw/port_claim.h"

namespace dubrec {
namespace {

// The X1541 cable puts its read and sense lines on control-register pins.
constexpr int32_t kCableX1541 = 1;
// Where Debian puts /dev/parport* when the device file cannot tell.
constexpr const char kUsualPortGroup[] = "lp";

class SystemPortOpeners : public PortOpeners {
 public:
  PpdevResult open_ppdev(const PpdevRequest& request) override {
    return dubrec::open_ppdev(request);
  }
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

// The port as the kernel knows it, where it does.
struct KernelPort {
  int number = -1;     // parportN
  std::string shown;   // the device file as the user knows it
  std::string device;  // the same below the root
  std::string name() const { return "parport" + std::to_string(number); }
};

KernelPort kernel_port_of(const PortPlace& place, const std::string& root) {
  KernelPort k;
  if (place.lptnum > 0) {
    k.number = place.lptnum - 1;
  } else if (!place.device.empty()) {
    k.number = kernel_port_of_device(place.device);
    k.shown = place.device;
  } else {
    k.number = kernel_port_with_base(root, place.base);
  }
  if (k.shown.empty() && k.number >= 0) k.shown = "/dev/parport" + std::to_string(k.number);
  if (!k.shown.empty()) k.device = under_root(root, k.shown);
  return k;
}

// What stands in the way of ppdev, with what to do about it.
std::string ppdev_trouble(const PpdevResult& r, const KernelPort& k) {
  const std::string& shown = k.shown;
  if (r.error == ENOTTY) return shown + " is not a ppdev device";
  if (r.step == PpdevStep::open) {
    switch (r.error) {
      case ENOENT:
        return shown + " is missing (load the ppdev module: modprobe ppdev; and join the group " +
               kUsualPortGroup + ")";
      case EACCES:
      case EPERM: {
        std::string group = device_group(k.device);
        return shown + " is not open to you (join its group " + group + ": usermod -aG " + group +
               " $USER, then log in again)";
      }
      case ENXIO:
      case ENODEV:
        return shown + " has no port behind it (load the parport_pc module: modprobe parport_pc)";
    }
  }
  if (r.step == PpdevStep::claim && r.error == ENXIO)
    return shown + " has no port behind it (load the parport_pc module: modprobe parport_pc)";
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

// Why direct port I/O cannot reach a port whose base it cannot address.
std::string unreachable_base(const PortPlace& place, const KernelPort& k) {
  if (place.base == 0)
    return "the base of " + k.shown +
           " is not known, which direct port I/O needs (give the base "
           "by hand: -a <base>)";
  return "its registers are memory-mapped, beyond the reach of direct port I/O";
}

std::string hex4(uint64_t value) {
  return format("%04llx", static_cast<unsigned long long>(value));
}

PortAccess direct_access(IoPorts& io, const PortPlace& place, const KernelPort& k,
                         std::unique_ptr<PortBackend> claim) {
  PortAccess access;
  access.how = "direct port I/O at " + hex4(place.base);
  if (claim) access.how += " (port claimed through " + k.shown + ")";
  access.port = std::make_unique<DirectPort>(io, uint16_t(place.base), std::move(claim));
  access.kernel_port = k.number;
  return access;
}

// A claim the kernel refused because the port is taken: another driver holds it (EBUSY), or
// one keeps it to itself (ENXIO, where the port itself is there).
bool taken(const PpdevResult& r, const KernelPort& k, const std::string& root) {
  if (r.port || r.step != PpdevStep::claim) return false;
  if (r.error == EBUSY) return true;
  return r.error == ENXIO && k.number >= 0 && kernel_port_base(root, k.number) != 0;
}

PpdevRequest ppdev_request(const KernelPort& k, const std::string& root) {
  PpdevRequest request;
  request.device = k.device;
  // Exclusive access only where no other driver is registered: a refusal costs an error
  // line in the kernel log on every run. Where the list cannot be read, the claim is shared.
  if (k.number >= 0) {
    auto drivers = registered_drivers(root, k.number);
    request.exclusive = drivers && drivers->empty();
  }
  std::string name = k.number >= 0 ? k.name() : k.shown;
  request.on_wait = [name] { console_out(claim_wait_line(name)); };
  return request;
}

}  // namespace

PortOpeners& system_port_openers() {
  static SystemPortOpeners openers;
  return openers;
}

PortAccess open_port_access(const PortPlace& place, int32_t cable, const std::string& root,
                            PortOpeners& openers, const Capabilities& capabilities) {
  KernelPort k = kernel_port_of(place, root);
  std::string cannot = "Can't reach " + place.name() + ": ";
  IoPorts& io = openers.io_ports();

  if (k.device.empty()) {
    // A card that no kernel driver took: nothing to claim, and nobody else to disturb it.
    int error = io.request(uint16_t(place.base), kParallelPortSpan);
    if (error != 0)
      fail(kExitUsage, cannot +
                           "no kernel driver knows this port, so only direct port I/O "
                           "reaches it, and " +
                           direct_trouble(error, root, capabilities) + "!\n");
    PortAccess access = direct_access(io, place, k, nullptr);
    access.setup_lines = "Port set-up: " + access.how +
                         "; no kernel driver knows this port, so there is nothing to claim.\n";
    return access;
  }

  PpdevResult ppdev = openers.open_ppdev(ppdev_request(k, root));
  if (taken(ppdev, k, root))
    fail(kExitUsage, refused_claim_line(place, k.number >= 0 ? k.name() : k.shown, ppdev.error,
                                        k.number >= 0 ? port_holders(root, k.number)
                                                      : std::vector<std::string>{}));
  // Without the claim a kernel driver (lp) may still write to the port meanwhile.
  auto unclaimed = [&](PortAccess access) {
    access.setup_lines = "Port set-up: " + access.how +
                         ", not claimed: " + ppdev_trouble(ppdev, k) +
                         "; meanwhile another driver (lp) may write to the port.\n";
    return access;
  };

  if (cable == kCableX1541) {
    const std::string x1541 =
        "the X1541 cable is read on control pins, which only direct port I/O can read, and ";
    if (!place.io_reachable())
      fail(kExitUsage, cannot + x1541 + unreachable_base(place, k) +
                           " (an XE1541 or XA1541 cable works through ppdev)!\n");
    int error = io.request(uint16_t(place.base), kParallelPortSpan);
    if (error != 0)
      fail(kExitUsage, cannot + x1541 + direct_trouble(error, root, capabilities) + "!\n");
    bool claimed = ppdev.port != nullptr;
    PortAccess access = direct_access(io, place, k, std::move(ppdev.port));
    return claimed ? std::move(access) : unclaimed(std::move(access));
  }

  if (ppdev.port) {
    PortAccess access{std::move(ppdev.port), "ppdev " + k.shown, "", k.number, true};
    if (ppdev.shared) access.how += " (claimed shared)";
    return access;
  }
  if (!place.io_reachable())
    fail(kExitUsage,
         cannot + ppdev_trouble(ppdev, k) + ", and " + unreachable_base(place, k) + "!\n");
  int error = io.request(uint16_t(place.base), kParallelPortSpan);
  if (error == 0) return unclaimed(direct_access(io, place, k, nullptr));
  fail(kExitUsage, cannot + ppdev_trouble(ppdev, k) + ", and " +
                       direct_trouble(error, root, capabilities) + "!\n");
}

}  // namespace dubrec
