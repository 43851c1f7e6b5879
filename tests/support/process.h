// Runs a program as a child process with its real console dialogue.
#pragma once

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
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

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

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// Names of the entries in a folder, sorted.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace dubrec::test
