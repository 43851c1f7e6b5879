// The one place that prints. Every console line of the program goes through here, so
// that nothing can reach the console unnoticed while the timing window is open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "hw/machine.h"

namespace dubrec {

// Where console text goes. The default writes to stdout/stderr and reads stdin.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void write(Channel channel, std::string_view text) = 0;
  // Next byte of standard input, or -1 at its end.
  virtual int read_char() = 0;
  // Whether standard output is a terminal, on which a line can be rewritten in place.
  virtual bool is_terminal() const { return false; }
};

void console_write(Channel channel, std::string_view text);
inline void console_out(std::string_view text) {
  console_write(Channel::out, text);
}
inline void console_err(std::string_view text) {
  console_write(Channel::err, text);
}

// Whether the console's standard output is a terminal.
bool console_is_terminal();

// Rewrites the line the cursor stands on with `text` (a carriage return first, no newline),
// on standard output. For a line of figures that another thread keeps up to date while a
// capture runs: it is no dialogue, so no machine is told of it (the simulated user reacts to
// prompts, and the timing window allows the capture itself no output). Whoever writes it
// ends it with a newline before the dialogue goes on.
void console_rewrite_line(std::string_view text);

// printf-style formatting into a string (no fixed buffer to overflow).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads one line of standard input into buf (size >= 1), keeping at most size - 1
// characters and dropping the rest of the line. Returns false when input ended before
// any character was read.
bool console_read_line(char* buf, size_t size);

// Replaces the sink for the lifetime of the guard (tests capture the dialogue this way).
class ConsoleSinkScope {
 public:
  explicit ConsoleSinkScope(ConsoleSink& sink);
  ~ConsoleSinkScope();
  ConsoleSinkScope(const ConsoleSinkScope&) = delete;
  ConsoleSinkScope& operator=(const ConsoleSinkScope&) = delete;

 private:
  ConsoleSink* previous_;
};

// A sink that keeps both channels in strings and serves input from a string.
class StringConsole : public ConsoleSink {
 public:
  explicit StringConsole(std::string input = {}) : input_(std::move(input)) {}
  void write(Channel channel, std::string_view text) override {
    (channel == Channel::out ? out : err).append(text);
  }
  int read_char() override {
    return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_++]) : -1;
  }
  bool is_terminal() const override { return terminal; }
  std::string out;
  std::string err;
  bool terminal = false;

 private:
  std::string input_;
  size_t pos_ = 0;
};

}  // namespace dubrec
