// The parallel port through the kernel's ppdev driver (/dev/parportN): no root needed,
// only access to the device file.
#pragma once

#include <memory>
#include <string>

#include "hw/linux/port_backend.h"

namespace dubrec {

enum class PpdevStep { open, exclusive, claim };

struct PpdevResult {
  std::unique_ptr<PortBackend> port;  // nullptr when ppdev could not be had
  int error = 0;                      // errno of the step that failed
  PpdevStep step = PpdevStep::open;
  bool shared = false;  // claimed without exclusive access: another driver is registered
};

// Opens `device`, asks for exclusive access (PPEXCL) and claims the port (PPCLAIM). When
// another driver (lp) is registered on the port, exclusive access is refused; the port is
// then claimed shared, which still keeps that driver off it until the port is released.
PpdevResult open_ppdev(const std::string& device);

}  // namespace dubrec
