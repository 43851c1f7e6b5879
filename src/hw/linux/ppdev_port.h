// The parallel port through the kernel's ppdev driver (/dev/parportN): no root needed,
// only access to the device file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hw/linux/port_backend.h"

namespace dubrec {

enum class PpdevStep { open, exclusive, claim };

struct PpdevRequest {
  std::string device;
  // Ask for exclusive access (PPEXCL) first. The kernel logs an error for every refusal,
  // which comes whenever another driver (lp) is registered on the port, so ask only where
  // none is.
  bool exclusive = false;
  // Called once, from another thread, when the claim has waited kClaimNoticeMs for another
  // program to let go of the port (the claim itself waits for as long as that takes).
  std::function<void()> on_wait;
};

struct PpdevResult {
  std::unique_ptr<PortBackend> port;  // nullptr when ppdev could not be had
  int error = 0;                      // errno of the step that failed
  PpdevStep step = PpdevStep::open;
  bool shared = false;  // claimed without exclusive access
};

// Opens the device, asks for exclusive access where told and claims the port (PPCLAIM). A
// claim refused with exclusive access is tried once more without it: a driver may have
// registered meanwhile. Claimed shared, the port still keeps every other driver off it until
// it is released.
PpdevResult open_ppdev(const PpdevRequest& request);

// Runs `notice` once, on a thread of its own, if the scope still lasts after `after_ms`.
class LateNotice {
 public:
  LateNotice(unsigned after_ms, std::function<void()> notice);
  ~LateNotice();
  LateNotice(const LateNotice&) = delete;
  LateNotice& operator=(const LateNotice&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dubrec
