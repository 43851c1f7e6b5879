// The parallel port's two registers that the capture loops use, however they are reached.
#pragma once

#include <cstdint>

namespace dubrec {

class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // The status register (base + 1) as the pins show it.
  virtual uint8_t read_status() = 0;
  // The control register (base + 2). Only direct port I/O reads the pins; ppdev gives
  // back what was last written.
  virtual uint8_t read_control() = 0;
  virtual void write_control(uint8_t value) = 0;
};

}  // namespace dubrec
