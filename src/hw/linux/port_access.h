// Chooses how this run reaches the parallel port, before any file is created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hw/linux/capabilities.h"
#include "hw/linux/io_ports.h"
#include "hw/linux/port_backend.h"
#include "hw/linux/ppdev_port.h"

namespace dubrec {

// The two ways to a port; tests put fakes in their place.
class PortOpeners {
 public:
  virtual ~PortOpeners() = default;
  virtual PpdevResult open_ppdev(const std::string& device) = 0;
  virtual IoPorts& io_ports() = 0;
};

// ppdev and ioperm as they are.
PortOpeners& system_port_openers();

struct PortAccess {
  std::unique_ptr<PortBackend> port;
  std::string how;  // for the user: "ppdev /dev/parport0", "direct port I/O at 0378", ...
};

// The X1541 cable (cable 1) is read on control pins, so it takes direct port I/O (with a
// ppdev claim held beside it where one can be had). The other cables take ppdev
// (<root>/dev/parport<lptnum - 1>), or direct port I/O where ppdev cannot be had. When no
// way is open, ends the run (fail, exit code 1) with one line that says what is missing
// and what to do; for direct port I/O that depends on the `capabilities` held.
PortAccess open_port_access(int32_t lptnum, uint16_t base, int32_t cable, const std::string& root,
                            PortOpeners& openers, const Capabilities& capabilities);

}  // namespace dubrec
