/*
 * Sends console text to the current sink, which is standard input and output unless a
 * ConsoleSinkScope has put another in its place. Dialogue is reported to the current machine, if
 * there is one, before it reaches the sink; a rewritten line goes to the sink alone.
 */
#include "hw/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace dubrec {
namespace {

class StdioConsole : public ConsoleSink {
 public:
  void write(Channel channel, std::string_view text) override {
    FILE* f = channel == Channel::out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), f);
    // Flushed at once, so the dialogue on the two channels keeps its order on a terminal
    // and in a pipe alike.
    std::fflush(f);
  }
  int read_char() override { return std::getchar(); }
  bool is_terminal() const override { return isatty(STDOUT_FILENO) == 1; }
};

StdioConsole stdio_console;
ConsoleSink* sink = &stdio_console;

}  // namespace

void console_write(Channel channel, std::string_view text) {
  if (Machine* m = current_machine()) m->console_written(channel, text, in_timing_window());
  sink->write(channel, text);
}

bool console_is_terminal() {
  return sink->is_terminal();
}

void console_rewrite_line(std::string_view text) {
  std::string line = "\r";
  line.append(text);
  sink->write(Channel::out, line);
}

// The first vsnprintf only measures, and it uses up its argument list, hence the copy. A
// formatting error gives a negative length and so an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string s(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, args);
  va_end(args);
  return s;
}

bool console_read_line(char* buf, size_t size) {
  size_t n = 0;
  int c = sink->read_char();
  if (c < 0) {
    buf[0] = '\0';
    return false;
  }
  // The loop reads on to the newline even when buf is full, so the rest is not taken for the next
  // answer: with size 4, "abcdef" leaves "abc".
  while (c >= 0 && c != '\n') {
    if (n + 1 < size) buf[n++] = char(c);
    c = sink->read_char();
  }
  buf[n] = '\0';
  return true;
}

// Each scope remembers the sink it replaced, so nested scopes must end in reverse order.
ConsoleSinkScope::ConsoleSinkScope(ConsoleSink& s) : previous_(sink) {
  sink = &s;
}
ConsoleSinkScope::~ConsoleSinkScope() {
  sink = previous_;
}

}  // namespace dubrec
