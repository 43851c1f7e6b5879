/*
 * Builds paths below a root and reads kernel files there, either their first part or the whole up
 * to a limit.
 */
#include "hw/linux/root_files.h"

#include <fstream>

namespace dubrec {
namespace {

constexpr std::streamsize kSmallFileLimit = 65536;
constexpr size_t kReadChunk = 4096;

}  // namespace

std::string under_root(const std::string& root, const std::string& absolute) {
  std::string path = root;
  // A root of "/" becomes empty, so "/proc/stat" stays as it is.
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  return path + absolute;
}

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(size_t(kSmallFileLimit), '\0');
  in.read(text.data(), kSmallFileLimit);
  // A file shorter than the limit sets only the end and fail bits, which is no error; gcount then
  // gives its length.
  if (in.bad()) return std::nullopt;
  text.resize(size_t(in.gcount()));
  return text;
}

std::optional<std::string> read_whole_file(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char chunk[kReadChunk];
  // Kernel files tell no size: read to the end.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    // Tested before the append: exactly `limit` bytes pass, one more refuses the file.
    if (text.size() + size_t(in.gcount()) > limit) return std::nullopt;
    text.append(chunk, size_t(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace dubrec
