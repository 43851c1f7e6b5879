// Kernel files read under an injectable root: "/" on a real PC, a folder of fakes in tests.
#pragma once

#include <optional>
#include <string>

namespace dubrec {

// `absolute` ("/proc/...") below `root`, without a doubled '/'.
std::string under_root(const std::string& root, const std::string& absolute);

// The start of a small kernel file (at most 64 KiB), or nullopt when it cannot be read.
std::optional<std::string> read_small_file(const std::string& path);

// The whole of a kernel file, or nullopt when it cannot be read or is longer than `limit`
// (a file cut short would be believed whole).
std::optional<std::string> read_whole_file(const std::string& path, size_t limit);

}  // namespace dubrec
