// A virtual X server (Xvfb) for a child to open its window on, for the length of a test.
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace dubrec::test {

// The X clients a test uses to look at a window from outside, as a user's eye does.
struct XTools {
  std::string xvfb, xdotool, xwd;
};

// Finds them; why a test cannot use them here, or empty.
inline std::string find_x_tools(XTools& tools) {
  tools.xvfb = find_program("Xvfb");
  tools.xdotool = find_program("xdotool");
  tools.xwd = find_program("xwd");
  if (tools.xvfb.empty()) return "Xvfb is not installed (Debian package xvfb)";
  if (tools.xdotool.empty()) return "xdotool is not installed";
  if (tools.xwd.empty()) return "xwd is not installed (Debian package x11-apps)";
  return {};
}

class VirtualDisplay {
 public:
  static constexpr const char* kServer = "/usr/bin/Xvfb";
  VirtualDisplay() {
    using namespace std::chrono_literals;
    ProcessOptions o;  // standard input closed
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kServer, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                 "640x480x24"},
        o);
    if (!server_->read_until_out("\n", 10s)) return;
    const std::string& number = server_->out();
    name_.assign(1, ':').append(number, 0, number.find('\n'));
  }
  ~VirtualDisplay() {
    server_->send_signal(SIGTERM);
    server_->wait(std::chrono::seconds(5));
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // empty when the server did not start

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace dubrec::test
