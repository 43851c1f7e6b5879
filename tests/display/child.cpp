/*
 * Runs a child process for a test and exchanges text with it through pipes. Output and errors are
 * collected only inside calls that pump: read_line takes whole lines from the output buffer and
 * pumps when it has none, and wait pumps while it polls for the exit. The pid is reaped once, by
 * wait or by the kill path, and reaped_ keeps either from waiting on it again. A descriptor of -1
 * means closed throughout.
 */
#include "display/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace dubrec::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever. Less than a whole
// millisecond left counts as 0.
int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

}  // namespace

// With a stdin_fd of 0 or more, the child reads from that descriptor, which stays the caller's to
// close, and write_input does nothing.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             int stdin_fd) {
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if ((stdin_fd < 0 && pipe(in_pipe) != 0) || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Ends with the test, even when the test dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (stdin_fd >= 0) {
      setsid();  // the terminal given becomes this child's controlling terminal
      dup2(stdin_fd, 0);
    } else {
      dup2(in_pipe[0], 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // This also drops the child's copy of the write end of its own input pipe; holding it, the
    // child would never see the end of its input.
    for (int fd = 3; fd < 256; ++fd)
      close(fd);
    for (const auto& e : env)
      putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path, such as find_program returns.
    execv(args[0], args.data());
    _exit(127);
  }
  if (stdin_fd < 0) {
    close(in_pipe[0]);
    in_ = in_pipe[1];
  }
  // While the parent held these write ends, reading would never report the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_ = out_pipe[0];
  errfd_ = err_pipe[0];
}

Child::~Child() {
  close_input();
  kill_and_reap();
  if (out_ >= 0) close(out_);
  if (errfd_ >= 0) close(errfd_);
}

// Waits for one round of output at most. False means nothing was read: both pipes closed, the
// deadline reached or poll interrupted, so callers check their own deadlines.
bool Child::pump(Clock::time_point deadline) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (errfd_ >= 0) fds[n++] = {errfd_, POLLIN, 0};
  if (n == 0) return false;
  int ready = poll(fds, nfds_t(n), ms_until(deadline));
  if (ready <= 0) return false;
  for (int k = 0; k < n; ++k) {
    if (!fds[k].revents) continue;
    int& fd = fds[k].fd == out_ ? out_ : errfd_;
    std::string& into = fds[k].fd == out_ ? out_buffer_ : err_;
    char buf[4096];
    ssize_t got = read(fd, buf, sizeof buf);
    if (got > 0) {
      into.append(buf, size_t(got));
    } else if (got == 0 || errno != EINTR) {
      close(fd);
      fd = -1;
    }
  }
  return true;
}

std::optional<std::string> Child::read_line(milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the deadline is checked, so lines already received are
    // returned even with a timeout of 0 or after the pipe has closed.
    size_t end = out_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_buffer_.substr(0, end);
      out_buffer_.erase(0, end + 1);
      return line;
    }
    if (out_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pump(deadline);
  }
}

void Child::write_input(const std::string& text) {
  if (in_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

void Child::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// Empty when the child had to be killed at the deadline or was ended by a signal.
std::optional<int> Child::wait(milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!reaped_) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    if (Clock::now() >= deadline) {
      kill_and_reap();
      return std::nullopt;
    }
    // Keep draining, so a child that writes much cannot block on a full pipe.
    if (!pump(std::min(deadline, Clock::now() + milliseconds(10)))) usleep(1000);
  }
  // Output may remain in the pipes after the exit. A silence of 100 ms ends the draining, since a
  // surviving grandchild could hold a pipe open.
  while (out_ >= 0 || errfd_ >= 0) {
    if (!pump(Clock::now() + milliseconds(100))) break;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return std::nullopt;
}

// SIGTERM first, so that a server can remove its lock and socket; SIGKILL if it lingers.
void Child::kill_and_reap() {
  if (reaped_ || pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (auto end = Clock::now() + milliseconds(2000); Clock::now() < end;) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      return;
    }
    usleep(2000);
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

testing::AssertionResult next_line_is(Child& child, const std::string& want, milliseconds timeout) {
  std::optional<std::string> line = child.read_line(timeout);
  if (!line)
    return testing::AssertionFailure()
           << "no line \"" << want << "\" in time; standard error: " << child.err();
  if (*line != want)
    return testing::AssertionFailure() << "line \"" << *line << "\" instead of \"" << want
                                       << "\"; standard error: " << child.err();
  return testing::AssertionSuccess();
}

CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          milliseconds timeout) {
  Child child(argv, env);
  child.close_input();
  CommandResult r;
  // One deadline covers both reading and waiting: after 300 ms of reading with a 1000 ms timeout,
  // wait gets about 700.
  Clock::time_point deadline = Clock::now() + timeout;
  while (auto line = child.read_line(milliseconds(ms_until(deadline))))
    r.out += *line + "\n";
  r.exit_code = child.wait(milliseconds(ms_until(deadline)));
  r.err = child.err();
  return r;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // Empty PATH entries are skipped: "/a::/b" tries only /a and /b.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace dubrec::test
