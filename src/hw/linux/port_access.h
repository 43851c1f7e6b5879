// Chooses how this run reaches the parallel port, before any file is created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hw/linux/capabilities.h"
#include "hw/linux/io_ports.h"
#include "hw/linux/port_backend.h"
#include "hw/linux/ppdev_port.h"
#include "hw/port_place.h"

namespace dubrec {

// The two ways to a port; tests put fakes in their place.
class PortOpeners {
 public:
  virtual ~PortOpeners() = default;
  virtual PpdevResult open_ppdev(const PpdevRequest& request) = 0;
  virtual IoPorts& io_ports() = 0;
};

// ppdev and ioperm as they are.
PortOpeners& system_port_openers();

struct PortAccess {
  std::unique_ptr<PortBackend> port;
  std::string how;  // "ppdev /dev/parport0", "direct port I/O at 0378", ...
  // For the user before the capture: a port used without a claim says so. Whole lines.
  std::string setup_lines;
  int kernel_port = -1;        // the kernel's parportN, -1 for a port it does not know
  bool through_ppdev = false;  // the registers are reached through ppdev
};

// The X1541 cable (cable 1) is read on control pins, so it takes direct port I/O (with a
// ppdev claim held beside it where one can be had). The other cables take ppdev, or direct
// port I/O where ppdev cannot be had. A port that another driver holds is never used: the
// run ends (fail, exit code 1) with a line that names the holder. So it does when no way is
// open, with one line that says what is missing and what to do; for direct port I/O that
// depends on the `capabilities` held. Where the claim waits for another program, a line
// says so after a second.
PortAccess open_port_access(const PortPlace& place, int32_t cable, const std::string& root,
                            PortOpeners& openers, const Capabilities& capabilities);

}  // namespace dubrec
