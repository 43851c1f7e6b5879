// The parallel port's registers through direct port I/O: the only way to read the pins of
// the control register, which the X1541 cable needs.
#pragma once

#include <memory>

#include "hw/linux/io_ports.h"
#include "hw/linux/port_backend.h"

namespace dubrec {

class DirectPort : public PortBackend {
 public:
  // `io` must already grant base .. base + 2. `claim`, where there is one, is a ppdev
  // claim of the same port, held so that no kernel driver touches it meanwhile.
  DirectPort(IoPorts& io, uint16_t base, std::unique_ptr<PortBackend> claim);
  ~DirectPort() override;
  DirectPort(const DirectPort&) = delete;
  DirectPort& operator=(const DirectPort&) = delete;

  uint8_t read_status() override;
  uint8_t read_control() override;
  void write_control(uint8_t value) override;

 private:
  IoPorts& io_;
  uint16_t base_;
  std::unique_ptr<PortBackend> claim_;
};

}  // namespace dubrec
