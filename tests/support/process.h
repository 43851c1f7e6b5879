// Runs a program as a child process with its real console dialogue.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dubrec::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string cwd;                   // empty: the test's own
  std::optional<std::string> input;  // nullopt: standard input closed
  std::vector<std::string> env;      // extra NAME=value entries
  std::string shell_prefix;          // e.g. "ulimit -v 100000;": run through /bin/sh
  // >= 0: this descriptor (a terminal, say) becomes the child's standard input and its
  // controlling terminal, in place of `input`.
  int stdin_fd = -1;
  // >= 0: this descriptor (a terminal, say) becomes the child's standard output in place of
  // the pipe; what the child writes there is read on the terminal's other side.
  int stdout_fd = -1;
};

// Runs the program to its end: `input` is typed and standard input then closed.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

// The same, but a program that has not ended within `timeout` is killed (signal 9).
ProcessResult run_process_for(const std::vector<std::string>& argv, const ProcessOptions& opts,
                              std::chrono::milliseconds timeout);

// A child process that a test steers while it runs: it reads the output as it comes,
// types at the prompts and sends signals at chosen moments. Standard input stays open
// until close_input() (or is closed from the start when opts.input is nullopt); text in
// opts.input is typed at once. A child still running at destruction gets SIGTERM, so that a
// server can remove its lock files, and SIGKILL if it lingers; it also dies with the test.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& opts = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until `done` holds (asked after every read, and at least every 10 ms) or
  // the time is up; false on time-out, or when the output ended before `done` held.
  bool read_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Until `text` has appeared on standard output, or on standard error.
  bool read_until_out(const std::string& text, std::chrono::milliseconds timeout);
  bool read_until_err(const std::string& text, std::chrono::milliseconds timeout);

  // The next line of standard output not yet taken, without its '\n'; nullopt when none
  // came within `timeout` or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  void write_input(const std::string& text);
  void close_input();
  void send_signal(int signo);

  // Reads the rest of the output and reaps the child. A child that has not ended within
  // `timeout` is killed (SIGKILL) and the result says so (signal 9).
  ProcessResult wait(std::chrono::milliseconds timeout);

  // The child's process id, for a look at /proc while it runs.
  pid_t pid() const { return pid_; }
  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }

 private:
  // One poll of the output pipes, at most `timeout_ms`; false when both have ended.
  bool pump(int timeout_ms);
  void terminate_and_reap();

  pid_t pid_ = -1;
  size_t line_pos_ = 0;  // how much of the output read_line has handed out
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  bool reaped_ = false;
  ProcessResult result_;
};

// Success when the child's next line (within `timeout`) is `want`; else what came instead.
testing::AssertionResult next_line_is(ChildProcess& child, const std::string& want,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Full path of a program on PATH, or empty.
std::string find_program(const std::string& name);

// Quotes the argument list as a shell command line, for repro messages.
std::string shell_line(const std::vector<std::string>& argv);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The first line of `text` that starts with `start`, without its '\n'; "" when none does.
std::string line_starting(const std::string& text, const std::string& start);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// Names of the entries in a folder, sorted.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace dubrec::test
