// GrKeyRead without a window: one key from the terminal, if there is one.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "display/presenter_link.h"

namespace dubrec::presenter_link {
namespace {

// Raw mode for the length of one key: no line editing, no echo, and Ctrl-C comes in as a
// key (3) instead of a signal, so the terminal is always put back as it was.
class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

// The terminal as it was before a key wait began, while one lasts.
termios before_wait{};
bool waiting_for_key = false;

}  // namespace

void begin_console_key_wait() {
  if (waiting_for_key || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &before_wait) != 0)
    return;
  termios keys = before_wait;
  keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  waiting_for_key = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
}

void end_console_key_wait() {
  if (!waiting_for_key) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &before_wait);
  waiting_for_key = false;
}

bool console_key_waiting() {
  if (!waiting_for_key) return false;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  return poll(&in, 1, 0) == 1 && (in.revents & POLLIN);
}

int read_console_key() {
  if (!isatty(STDIN_FILENO)) return 0;
  RawTerminal terminal;
  if (!terminal.active()) return 0;
  unsigned char c = 0;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? c : 0;
}

}  // namespace dubrec::presenter_link
