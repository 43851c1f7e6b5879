#include "hw/linux/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace dubrec {
namespace {

class PpdevPort : public PortBackend {
 public:
  explicit PpdevPort(int fd) : fd_(fd) {}
  ~PpdevPort() override {
    ioctl(fd_, PPRELEASE);
    close(fd_);
  }
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // A failed ioctl leaves all bits set, which every interface reads as a stopped tape.
  uint8_t read_status() override { return read_register(PPRSTATUS); }
  uint8_t read_control() override { return read_register(PPRCONTROL); }
  void write_control(uint8_t value) override { ioctl(fd_, PPWCONTROL, &value); }

 private:
  uint8_t read_register(unsigned long request) {
    unsigned char value = 0xFF;
    ioctl(fd_, request, &value);
    return value;
  }

  int fd_;
};

PpdevResult refused(int fd, PpdevStep step) {
  PpdevResult r;
  r.error = errno;
  r.step = step;
  if (fd >= 0) close(fd);
  return r;
}

PpdevResult claimed(int fd, bool shared) {
  PpdevResult r;
  r.port = std::make_unique<PpdevPort>(fd);
  r.shared = shared;
  return r;
}

int open_device(const std::string& device) {
  return open(device.c_str(), O_RDWR | O_CLOEXEC);
}

}  // namespace

PpdevResult open_ppdev(const std::string& device) {
  int fd = open_device(device);
  if (fd < 0) return refused(fd, PpdevStep::open);
  if (ioctl(fd, PPEXCL) != 0) return refused(fd, PpdevStep::exclusive);
  if (ioctl(fd, PPCLAIM) == 0) return claimed(fd, false);
  // PPEXCL cannot be taken back on an open file: start over without it.
  if (errno != ENXIO && errno != EBUSY) return refused(fd, PpdevStep::claim);
  close(fd);
  fd = open_device(device);
  if (fd < 0) return refused(fd, PpdevStep::open);
  if (ioctl(fd, PPCLAIM) != 0) return refused(fd, PpdevStep::claim);
  return claimed(fd, true);
}

}  // namespace dubrec
