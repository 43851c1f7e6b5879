/*
 * Gives access to x86 I/O ports through ioperm, and on other processors refuses every access. A
 * request must succeed before in or out; it records the range, so that a thread other than the
 * requesting one can get its own permission at its first access.
 */
#include "hw/linux/io_ports.h"

#include <atomic>
#include <cerrno>

#include "hw/linux/port_refusal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define DUBREC_HAS_PORT_IO 1
#else
#define DUBREC_HAS_PORT_IO 0
#endif

namespace dubrec {
namespace {

#if DUBREC_HAS_PORT_IO

// Which grant the calling thread holds; a new grant makes every thread ask again.
std::atomic<unsigned> current_grant{0};
thread_local unsigned thread_grant = 0;

class SystemIoPorts : public IoPorts {
 public:
  int request(uint16_t first, unsigned count) override {
    if (ioperm(first, count, 1) != 0) return errno;
    first_ = first;
    count_ = count;
    thread_grant = ++current_grant;
    return 0;
  }
  void release(uint16_t first, unsigned count) override {
    ioperm(first, count, 0);
    // A count of 0 marks that nothing is granted, so later accesses are refused.
    count_ = 0;
    ++current_grant;
  }
  uint8_t in(uint16_t port) override {
    allow_this_thread(port, PortDirection::read);
    return inb(port);
  }
  void out(uint16_t port, uint8_t value) override {
    allow_this_thread(port, PortDirection::write);
    outb(value, port);
  }

 private:
  // The I/O permission bitmap belongs to a thread; without it in and out fault.
  void allow_this_thread(uint16_t port, PortDirection direction) {
    // The system call is made only when the two numbers differ. After the first request the grant
    // is 1; a second thread still has 0, calls ioperm for the recorded range and then keeps 1.
    if (thread_grant == current_grant.load(std::memory_order_relaxed) && count_ != 0) return;
    if (count_ == 0 || ioperm(first_, count_, 1) != 0) refuse_port(direction, port);
    thread_grant = current_grant;
  }

  uint16_t first_ = 0;
  unsigned count_ = 0;
};

#else

class SystemIoPorts : public IoPorts {
 public:
  int request(uint16_t, unsigned) override { return ENOSYS; }
  void release(uint16_t, unsigned) override {}
  uint8_t in(uint16_t port) override { refuse_port(PortDirection::read, port); }
  void out(uint16_t port, uint8_t) override { refuse_port(PortDirection::write, port); }
};

#endif

}  // namespace

IoPorts& system_io_ports() {
  static SystemIoPorts ports;
  return ports;
}

}  // namespace dubrec
