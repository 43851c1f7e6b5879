#include "tap/tape_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tap/dmp_format.h"
#include "tap/dmp_reader.h"
#include "tap/dmp_to_tap.h"

namespace dubrec {
namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// The signature's bytes at the start of `path`, fewer when the file is shorter; false when
// it cannot be opened or read.
bool starts_as_dmp(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  std::vector<uint8_t> start(kDmpSignatureSize);
  start.resize(std::fread(start.data(), 1, start.size(), f.get()));
  return has_dmp_signature(start);
}

}  // namespace

DmpReadResult read_dmp_file(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return {std::nullopt, path + ": cannot open: " + std::strerror(errno)};
  std::vector<uint8_t> bytes;
  try {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
      if (bytes.size() + n > kMaxDmpBytes)
        return {std::nullopt, path + ": read error: larger than any DMP file of a tape (over " +
                                  std::to_string(kMaxDmpBytes >> 20) + " MB)"};
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    return {std::nullopt, path + ": read error: the data does not fit into memory"};
  }
  if (std::ferror(f.get())) return {std::nullopt, path + ": read error"};
  return parse_dmp(bytes, path);
}

TapReadResult read_tape_file(const std::string& path) {
  if (!starts_as_dmp(path)) return read_tap_file(path);
  DmpReadResult read = read_dmp_file(path);
  if (!read.dmp) return {std::nullopt, read.error};
  try {
    return {dmp_as_tap_file(*read.dmp), {}};
  } catch (const std::bad_alloc&) {
    return {std::nullopt, path + ": read error: the data does not fit into memory"};
  }
}

}  // namespace dubrec
