#include "tap/tape_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/units.h"
#include "tap/dmp_format.h"
#include "tap/dmp_reader.h"
#include "tap/dmp_to_tap.h"

namespace dubrec {
namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

TapReadResult tap_failed(const std::string& path, const std::string& why) {
  return {std::nullopt, path + ": " + why, std::nullopt};
}

// Appends up to `count` bytes of `f` (at most `limit` in all); false on a read error or when
// the limit is passed.
bool read_more(std::FILE* f, uint64_t count, std::vector<uint8_t>& into, size_t limit) {
  uint8_t chunk[65536];
  while (count > 0) {
    size_t n = std::fread(chunk, 1, size_t(std::min<uint64_t>(count, sizeof chunk)), f);
    if (n == 0) break;
    if (into.size() + n > limit) return false;
    into.insert(into.end(), chunk, chunk + n);
    count -= n;
  }
  return !std::ferror(f);
}

// The rest of a DMP file after the bytes read so far.
DmpReadResult rest_of_dmp(std::FILE* f, std::vector<uint8_t>& bytes, const std::string& path) {
  if (!read_more(f, UINT64_MAX, bytes, kMaxDmpBytes))
    return {std::nullopt,
            path + (std::ferror(f) ? ": read error"
                                   : ": read error: larger than any DMP file of a "
                                     "tape (over " +
                                         std::to_string(kMaxDmpBytes >> 20) + " MB)")};
  return parse_dmp(bytes, path);
}

}  // namespace

DmpReadResult read_dmp_file(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return {std::nullopt, path + ": cannot open: " + std::strerror(errno)};
  std::vector<uint8_t> bytes;
  try {
    return rest_of_dmp(f.get(), bytes, path);
  } catch (const std::bad_alloc&) {
    return {std::nullopt, path + ": read error: the data does not fit into memory"};
  }
}

// One open and one pass over the stream: a pipe gives its bytes only once.
TapReadResult read_tape_file(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return tap_failed(path, std::string("cannot open: ") + std::strerror(errno));
  std::vector<uint8_t> bytes;
  try {
    if (!read_more(f.get(), kTapHeaderSize, bytes, kMaxDmpBytes))
      return tap_failed(path, "read error");
    if (has_dmp_signature(bytes)) {
      DmpReadResult read = rest_of_dmp(f.get(), bytes, path);
      if (!read.dmp) return {std::nullopt, read.error, std::nullopt};
      return {dmp_as_tap_file(*read.dmp), {}, std::nullopt};
    }
  } catch (const std::bad_alloc&) {
    return tap_failed(path, "read error: the data does not fit into memory");
  }
  return read_tap_from(f.get(), std::move(bytes), path);
}

}  // namespace dubrec
