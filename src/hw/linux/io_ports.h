// Direct port I/O: the processor's in and out instructions, allowed by ioperm. Needs
// CAP_SYS_RAWIO (root's, or the program file's) and a kernel that has ioperm and is not
// locked down. Tests put their own in its place.
#pragma once

#include <cstdint>

namespace dubrec {

class IoPorts {
 public:
  virtual ~IoPorts() = default;
  // Allows ports first .. first + count - 1; 0 when granted, else the errno of the refusal.
  virtual int request(uint16_t first, unsigned count) = 0;
  virtual void release(uint16_t first, unsigned count) = 0;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
};

// ioperm, inb and outb. The permission is the calling thread's (and its later threads');
// a thread that existed before is granted the same ports on its first access.
IoPorts& system_io_ports();

}  // namespace dubrec
