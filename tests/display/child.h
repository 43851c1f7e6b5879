// A child process that a test talks to while it runs: lines from its standard output as
// they come, input written at will, and every wait bounded, so no test can hang.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dubrec::test {

using std::chrono::milliseconds;

class Child {
 public:
  // argv[0] is a path. `env`: extra NAME=value entries. `stdin_fd` >= 0 becomes the child's
  // standard input (a terminal, say); otherwise it is a pipe from the test.
  explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 int stdin_fd = -1);
  ~Child();  // a child still running is ended (SIGTERM, then SIGKILL)
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Next line of standard output without its '\n'; nullopt when none came in time or the
  // output ended.
  std::optional<std::string> read_line(milliseconds timeout);
  void write_input(const std::string& text);
  void close_input();
  // Exit code; nullopt when it did not end in time (it is then killed) or died of a signal.
  std::optional<int> wait(milliseconds timeout);

  // All standard error so far, for failure messages.
  const std::string& err() const { return err_; }

 private:
  // Reads what is there; false when nothing came before the deadline.
  bool pump(std::chrono::steady_clock::time_point deadline);
  void kill_and_reap();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, errfd_ = -1;
  std::string out_buffer_, err_;
  bool reaped_ = false;
  int status_ = 0;
};

// Success when the child's next line (within `timeout`) is `want`; else what came instead.
testing::AssertionResult next_line_is(Child& child, const std::string& want,
                                      milliseconds timeout = milliseconds(15000));

// Runs a short command to its end within `timeout`; its exit code (nullopt on timeout) and
// standard output.
struct CommandResult {
  std::optional<int> exit_code;
  std::string out, err;
};
CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          milliseconds timeout);

// Full path of a program on PATH, or empty.
std::string find_program(const std::string& name);

}  // namespace dubrec::test
