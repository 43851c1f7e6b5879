// Stand-ins for what the Linux PC reaches outside the program: the clock, direct port I/O,
// ppdev and the kernel's files. They let the tests run without a parallel port or root.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hw/linux/capabilities.h"
#include "hw/linux/io_ports.h"
#include "hw/linux/monotonic_clock.h"
#include "hw/linux/port_access.h"
#include "support/process.h"

namespace dubrec::test {

// Stands still unless moved; `step_ns` is added after every reading.
class FakeClock : public MonotonicClock {
 public:
  uint64_t now_ns() override {
    uint64_t t = ns;
    ns += step_ns;
    return t;
  }
  // A sleep takes what was asked and `late_ns` more.
  void sleep_ns(uint64_t asked) override {
    ns += asked + late_ns;
    ++sleeps;
  }
  uint64_t ns = 1000000;
  uint64_t step_ns = 0;
  uint64_t late_ns = 0;
  uint64_t sleeps = 0;
};

// Port registers in memory; `refusal` is the errno request() answers (0: granted).
class FakeIoPorts : public IoPorts {
 public:
  int request(uint16_t first, unsigned count) override {
    ++requests;
    if (refusal != 0) return refusal;
    granted_first = first;
    granted_count = count;
    return 0;
  }
  void release(uint16_t, unsigned) override { granted_count = 0; }
  uint8_t in(uint16_t port) override {
    check(port);
    return registers[port];
  }
  void out(uint16_t port, uint8_t value) override {
    check(port);
    registers[port] = value;
    writes.push_back({port, value});
  }
  bool granted(uint16_t port) const {
    return granted_count != 0 && port >= granted_first && port < granted_first + granted_count;
  }

  int refusal = EPERM;
  int requests = 0;
  uint16_t granted_first = 0;
  unsigned granted_count = 0;
  std::map<uint16_t, uint8_t> registers;
  std::vector<std::pair<uint16_t, uint8_t>> writes;

 private:
  void check(uint16_t port) {
    if (!granted(port)) throw std::logic_error("access to a port that was not granted");
  }
};

// A port claimed through the fake ppdev. `held` tells whether the claim is still open.
class FakePpdevPort : public PortBackend {
 public:
  explicit FakePpdevPort(std::shared_ptr<bool> held) : held_(std::move(held)) { *held_ = true; }
  ~FakePpdevPort() override { *held_ = false; }
  uint8_t read_status() override { return status; }
  uint8_t read_control() override { return control; }
  void write_control(uint8_t value) override { control = value; }
  uint8_t status = 0x5F;
  uint8_t control = 0x0C;

 private:
  std::shared_ptr<bool> held_;
};

class FakeOpeners : public PortOpeners {
 public:
  PpdevResult open_ppdev(const PpdevRequest& request) override {
    devices.push_back(request.device);
    exclusive.push_back(request.exclusive);
    // A claim that waits for another program tells the user so, as the real one does.
    if (claim_waits && request.on_wait) request.on_wait();
    PpdevResult r;
    if (ppdev_error != 0) {
      r.error = ppdev_error;
      r.step = ppdev_step;
      return r;
    }
    auto port = std::make_unique<FakePpdevPort>(ppdev_held);
    last_port = port.get();
    r.port = std::move(port);
    r.shared = ppdev_shared;
    return r;
  }
  IoPorts& io_ports() override { return io; }

  int ppdev_error = ENOENT;
  PpdevStep ppdev_step = PpdevStep::open;
  bool ppdev_shared = false;
  bool claim_waits = false;
  std::shared_ptr<bool> ppdev_held = std::make_shared<bool>(false);
  std::vector<std::string> devices;
  std::vector<bool> exclusive;         // whether each open asked for exclusive access
  FakePpdevPort* last_port = nullptr;  // the port of the last grant, while it is held
  FakeIoPorts io;
};

// The command the fake capabilities name, for a program file that is not this test's.
inline const std::string kFakeGrant =
    "sudo setcap cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep /opt/dubrec/bin/dubrec";

// Capabilities as a test sets them; an ordinary user holding none unless told otherwise.
class FakeCapabilities : public Capabilities {
 public:
  bool holds(Capability c) const override { return held.count(c) != 0; }
  bool root() const override { return is_root; }
  std::string grant_command() const override { return kFakeGrant; }
  bool drop_all() override {
    ++drops;
    held.clear();
    return drop_works;
  }

  std::set<Capability> held;
  bool is_root = false;
  bool drop_works = true;
  int drops = 0;
};

// Writes `content` at `path` below `root`, making the folders on the way.
inline void put_file(const TempDir& root, const std::string& path, const std::string& content) {
  std::filesystem::path full = root.path() + path;
  std::filesystem::create_directories(full.parent_path());
  write_file(full.string(), content);
}

}  // namespace dubrec::test
