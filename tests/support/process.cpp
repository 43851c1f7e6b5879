/*
 * Runs programs for the tests and collects their output, exit code or signal. The ChildProcess
 * constructor forks and connects pipes; pump then moves whatever has arrived into result_, and the
 * reading calls and wait are loops around pump. Output stays in result_ for the whole life of the
 * child, so searches also see what came earlier. The rest are small helpers for temporary folders,
 * files and programs in PATH.
 */
#include "support/process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dubrec::test {
namespace {

// Inside single quotes the shell treats nothing as special, so only the quote itself needs care:
// it closes the string, adds an escaped quote and opens it again. it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

// Reads once, and at the end of the stream or on a real error closes fd and sets it to -1, which
// is how pump learns that the stream is done.
void drain(int& fd, std::string& into) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, size_t(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(fd);
    fd = -1;
  }
}

// The child's side of the fork: its folder, its standard streams, then the program.
[[noreturn]] void become_child(const std::vector<std::string>& argv, const ProcessOptions& opts,
                               const int in_pipe[2], const int out_pipe[2], const int err_pipe[2]) {
  // Ends with the test, even when the test dies without cleaning up.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // 126 and the 127 at the end mark failures before the program ran, much as a shell does.
  if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
  if (opts.stdin_fd >= 0) {
    setsid();  // the terminal given becomes this child's controlling terminal
    dup2(opts.stdin_fd, 0);
  } else if (opts.input) {
    dup2(in_pipe[0], 0);
  } else {
    close(0);  // standard input closed: reads see an error, like end of input
  }
  dup2(opts.stdout_fd >= 0 ? opts.stdout_fd : out_pipe[1], 1);
  dup2(err_pipe[1], 2);
  // This also closes the original pipe ends. If the child kept the writing end of its own standard
  // input, it would never see the end of that input.
  for (int fd = 3; fd < 256; ++fd)
    close(fd);
  for (const auto& e : opts.env)
    putenv(const_cast<char*>(e.c_str()));
  if (!opts.shell_prefix.empty()) {
    // With exec the program replaces the shell and keeps its process number, so signals sent to
    // pid_ reach the program itself. The prefix must be shell text that may stand before a
    // command.
    std::string cmd = opts.shell_prefix + " exec " + shell_line(argv);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
  } else {
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path; find_program gives one.
    execv(args[0], args.data());
  }
  _exit(127);
}

void record_status(int status, ProcessResult& r) {
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

}  // namespace

std::string shell_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv) {
    if (!line.empty()) line.push_back(' ');
    line.append(quote(a));
  }
  return line;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  return run_process_for(argv, opts, std::chrono::hours(24));
}

ProcessResult run_process_for(const std::vector<std::string>& argv, const ProcessOptions& opts,
                              std::chrono::milliseconds timeout) {
  ChildProcess child(argv, opts);
  // Nobody can type to the child any more, so a program that reads to the end of its input must be
  // given that end.
  child.close_input();
  return child.wait(timeout);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  // Typing to a child that has ended must fail as a write, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) become_child(argv, opts, in_pipe, out_pipe, err_pipe);
  // The parent drops the child's ends. With a writing end of the output pipes still open here,
  // drain would never see their end and wait would not finish by itself.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // No input at all closes the pipe at once, while an empty string leaves it open for later calls
  // of write_input.
  if (!opts.input) {
    close_input();
  } else if (!opts.input->empty()) {
    write_input(*opts.input);
  }
}

ChildProcess::~ChildProcess() {
  close_input();
  terminate_and_reap();
  for (int fd : {out_fd_, err_fd_})
    if (fd >= 0) close(fd);
}

// SIGTERM first, so that a server can remove its lock and socket; SIGKILL if it lingers.
void ChildProcess::terminate_and_reap() {
  // Once a child is reaped its number can go to another process, which must not get the signal.
  if (reaped_ || pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
       std::chrono::steady_clock::now() < end;) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return;
    }
    usleep(2000);
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

// Returns the next line without its line break. With "a\nb" collected, the first call gives "a"
// and moves line_pos_ to 2; the next waits for a line break after "b". If that does not come,
// nothing is consumed and a later call can still get the line.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  size_t end = std::string::npos;
  bool ended = !read_until(
      [&] { return (end = result_.out.find('\n', line_pos_)) != std::string::npos; }, timeout);
  if (ended) return std::nullopt;
  std::string line = result_.out.substr(line_pos_, end - line_pos_);
  line_pos_ = end + 1;
  return line;
}

// Waits up to timeout_ms for output and stores it. False means that both streams have ended; a
// wait without output still returns true.
bool ChildProcess::pump(int timeout_ms) {
  pollfd fds[2];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  if (poll(fds, nfds_t(n), timeout_ms) <= 0) return true;
  for (int k = 0; k < n; ++k) {
    // Any event counts, not only POLLIN, because a closed pipe may report just a hang-up and drain
    // must run to notice the end.
    if (!fds[k].revents) continue;
    if (fds[k].fd == out_fd_)
      drain(out_fd_, result_.out);
    else
      drain(err_fd_, result_.err);
  }
  return true;
}

bool ChildProcess::read_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before any waiting, so text that is already collected succeeds even
  // with a zero timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Both streams have ended and nothing more can come, so the last state decides without waiting
    // for the deadline.
    if (!pump(10)) return done();
  }
  return true;
}

bool ChildProcess::read_until_out(const std::string& text, std::chrono::milliseconds timeout) {
  return read_until([&] { return result_.out.find(text) != std::string::npos; }, timeout);
}

bool ChildProcess::read_until_err(const std::string& text, std::chrono::milliseconds timeout) {
  return read_until([&] { return result_.err.find(text) != std::string::npos; }, timeout);
}

void ChildProcess::write_input(const std::string& text) {
  if (in_fd_ < 0) throw std::logic_error("standard input is closed");
  size_t written = 0;
  while (written < text.size()) {
    ssize_t w = write(in_fd_, text.data() + written, text.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;  // the child no longer reads: what it missed is its answer
    written += size_t(w);
  }
}

void ChildProcess::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void ChildProcess::send_signal(int signo) {
  if (!reaped_) kill(pid_, signo);
}

// Collects output until both streams end, then reaps the child. Emptying the pipes first matters,
// as a child blocked on a full pipe would never exit.
ProcessResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pump(10)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      // The kill happens once; the loop then goes on to take in what is left in the pipes, and the
      // result shows SIGKILL as the signal.
      deadline = std::chrono::steady_clock::time_point::max();
    }
  }
  if (!reaped_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    record_status(status, result_);
    reaped_ = true;
  }
  return result_;
}

testing::AssertionResult next_line_is(ChildProcess& child, const std::string& want,
                                      std::chrono::milliseconds timeout) {
  std::optional<std::string> line = child.read_line(timeout);
  if (!line)
    return testing::AssertionFailure()
           << "no line \"" << want << "\" in time; standard error: " << child.err();
  if (*line != want)
    return testing::AssertionFailure() << "line \"" << *line << "\" instead of \"" << want
                                       << "\"; standard error: " << child.err();
  return testing::AssertionSuccess();
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // An empty entry in PATH is skipped rather than read as the current folder.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/dubrec-test-XXXXXX";
  // mkdtemp replaces the X's in place, so path_ can be set only afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  // A test that failed in real time cannot be run again as it was: DUBREC_KEEP_FAILED keeps
  // its folder (recordings, reports, consoles) for a look afterwards.
  if (std::getenv("DUBREC_KEEP_FAILED") && testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept the folder of the failed test: %s\n", path_.c_str());
    return;
  }
  // Errors go into ec and are ignored, since a destructor must not throw.
  std::error_code ec;
  // Read-only folders made by a test would stop the removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// Gives the first line that begins with start, without its line break, or "" when there is none. A
// last line without a line break counts too.
std::string line_starting(const std::string& text, const std::string& start) {
  for (size_t pos = 0; pos < text.size();) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    if (line.starts_with(start)) return line;
    if (eol == std::string::npos) break;
    pos = eol + 1;
  }
  return "";
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be read gives an empty list, just like an empty folder.
  for (auto& e : std::filesystem::directory_iterator(path, ec))
    names.push_back(e.path().filename().string());
  // The file system returns names in no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dubrec::test
