/*
 * Opens a parallel port device, claims it and hands it out as a PortBackend that owns the
 * descriptor. open_ppdev makes one attempt or two; an attempt ends in refused, which keeps the
 * errno and closes the descriptor, or in claimed, which passes the descriptor to a PpdevPort.
 * ppdev serves the registers only between claim and release, so the backend is built only once
 * PPCLAIM has succeeded.
 */
#include "hw/linux/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "hw/port_claim.h"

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

// Must come straight after the failed call: errno is taken before close, which may overwrite it. A
// failed open passes a negative fd, and there is nothing to close.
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

// PPCLAIM waits while another program holds the port; the user hears of it after a second.
int claim(int fd, const PpdevRequest& request) {
  // Lives until the ioctl has returned, so a claim granted early calls the message off. Without
  // on_wait no thread is started.
  std::optional<LateNotice> notice;
  if (request.on_wait) notice.emplace(kClaimNoticeMs, request.on_wait);
  return ioctl(fd, PPCLAIM);
}

PpdevResult claim_shared(const PpdevRequest& request) {
  int fd = open_device(request.device);
  if (fd < 0) return refused(fd, PpdevStep::open);
  if (claim(fd, request) != 0) return refused(fd, PpdevStep::claim);
  return claimed(fd, true);
}

}  // namespace

PpdevResult open_ppdev(const PpdevRequest& request) {
  if (!request.exclusive) return claim_shared(request);
  int fd = open_device(request.device);
  if (fd < 0) return refused(fd, PpdevStep::open);
  if (ioctl(fd, PPEXCL) != 0) return refused(fd, PpdevStep::exclusive);
  if (claim(fd, request) == 0) return claimed(fd, false);
  // Only these two errors lead to a second attempt; a claim that failed for another reason is
  // reported as it is.
  if (errno != ENXIO && errno != EBUSY) return refused(fd, PpdevStep::claim);
  // PPEXCL cannot be taken back on an open file: start over without it.
  close(fd);
  return claim_shared(request);
}

struct LateNotice::State {
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
  std::thread thread;
};

LateNotice::LateNotice(unsigned after_ms, std::function<void()> notice)
    : state_(std::make_shared<State>()) {
  state_->thread = std::thread([state = state_, after_ms, notice = std::move(notice)] {
    std::unique_lock lock(state->mutex);
    // The predicate is tested before the wait as well, so a scope that ended before this thread
    // got the lock is not missed. With after_ms at 1000, a scope of 300 ms ends silently.
    if (!state->ended.wait_for(lock, std::chrono::milliseconds(after_ms),
                               [&state] { return state->over; }))
      notice();
  });
}

LateNotice::~LateNotice() {
  {
    std::lock_guard lock(state_->mutex);
    state_->over = true;
  }
  state_->ended.notify_one();
  // Waits for a notice already running, so nothing it uses is touched after the scope has ended.
  state_->thread.join();
}

}  // namespace dubrec
