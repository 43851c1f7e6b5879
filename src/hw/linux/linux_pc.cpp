#include "hw/linux/linux_pc.h"

#include <sys/mman.h>

#include <cerrno>
#include <time.h>

#include "hw/linux/bios_table.h"

namespace dubrec {

LinuxPc::LinuxPc(std::string root) : root_(std::move(root)) {}

// Port access on Linux arrives with the capture; until then no port is touched.
uint8_t LinuxPc::inp(uint16_t) { return 0xFF; }
void LinuxPc::outp(uint16_t, uint8_t) {}
void LinuxPc::disable() {}
void LinuxPc::enable() {}

void LinuxPc::delay(unsigned milliseconds) {
  timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  // Sleep the whole time even when a signal interrupts the sleep.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

BiosLptTable LinuxPc::bios_lpt_table() { return read_linux_lpt_table(root_); }

bool LinuxPc::lock_memory(void* data, size_t size) { return mlock(data, size) == 0; }
void LinuxPc::unlock_memory(void* data, size_t size) { munlock(data, size); }

}  // namespace dubrec
