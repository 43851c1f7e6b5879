// A pseudo-terminal to stand in for the user's terminal as a child's standard input
// (ProcessOptions::stdin_fd): a key wait on it waits until the test types.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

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
