// A pseudo-terminal to stand in for the user's terminal as a child's standard input
// (ProcessOptions::stdin_fd), where a key wait waits until the test types, or as its standard
// output (ProcessOptions::stdout_fd), where the test reads what the user would see.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace dubrec::test {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
      slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  tcflag_t local_modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t.c_lflag;
  }
  // What the terminal has shown (of a child whose standard output it is) since the last call:
  // read until nothing more has come for `quiet`. The terminal turns each "\n" into "\r\n".
  std::string output(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
    std::string shown;
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, int(quiet.count())) > 0 && (p.revents & POLLIN)) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, size_t(n));
    }
    return shown;
  }
  // What the terminal shows piece by piece, each with the moment it came, until `last` has
  // come or nothing more has for `quiet`: for a test of when a running program showed what.
  struct Piece {
    std::chrono::steady_clock::time_point at;
    std::string text;
  };
  std::vector<Piece> pieces_until(const std::string& last, std::chrono::milliseconds quiet) {
    std::vector<Piece> pieces;
    std::string shown;
    pollfd p{master_, POLLIN, 0};
    while (shown.find(last) == std::string::npos && poll(&p, 1, int(quiet.count())) > 0 &&
           (p.revents & POLLIN)) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      pieces.push_back({std::chrono::steady_clock::now(), std::string(buf, size_t(n))});
      shown.append(buf, size_t(n));
    }
    return pieces;
  }
  // Waits (bounded) until the terminal is in raw mode.
  bool becomes_raw() const {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end;) {
      if ((local_modes() & (ICANON | ECHO)) == 0) return true;
      usleep(2000);
    }
    return false;
  }

 private:
  int master_ = -1, slave_ = -1;
};

}  // namespace dubrec::test
