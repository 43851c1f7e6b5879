// The one way the program ends early: throw ExitError, caught once by the run.
#pragma once

#include <stdexcept>
#include <string>

namespace dubrec {

// `message` (may be empty) goes to standard error, then the process ends with `code`.
class ExitError : public std::exception {
 public:
  ExitError(int code, std::string message) : code_(code), message_(std::move(message)) {}
  int code() const { return code_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int code_;
  std::string message_;
};

[[noreturn]] inline void fail(int code, std::string message) {
  throw ExitError(code, std::move(message));
}

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;       // usage, missing port, graphics mode
inline constexpr int kExitOutputFile = 2;  // output file cannot be opened or written
inline constexpr int kExitBuffer = 3;      // illegal buffer size or no memory
inline constexpr int kExitNoPulses = 4;
inline constexpr int kExitRawFile = 5;    // -r: the raw file cannot be opened or written
inline constexpr int kExitInternal = 70;  // a defect of the program itself (EX_SOFTWARE)

}  // namespace dubrec
