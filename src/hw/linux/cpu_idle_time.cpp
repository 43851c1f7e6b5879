#include "hw/linux/cpu_idle_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace dubrec {
namespace {

// /proc/stat of a PC with some hundred CPUs and its interrupt counts; the CPU lines come
// first, so a file cut at this size still holds them.
constexpr size_t kStatTextSize = 64 * 1024;
constexpr uint64_t kNsPerSecond = 1000000000;
constexpr int kIdleField = 4;
constexpr int kIowaitField = 5;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The numbers after "cpuN" from `at` to the line's end: the fields that count.
std::optional<uint64_t> idle_of_line(const char* at, const char* end) {
  uint64_t idle = 0;
  int field = 0;
  while (at < end && *at != '\n' && field < kIowaitField) {
    while (at < end && *at == ' ')
      ++at;
    if (at == end || !is_digit(*at)) return std::nullopt;
    uint64_t value = 0;
    while (at < end && is_digit(*at))
      value = value * 10 + uint64_t(*at++ - '0');
    ++field;
    if (field == kIdleField || field == kIowaitField) idle += value;
  }
  if (field < kIowaitField) return std::nullopt;
  return idle;
}

}  // namespace

std::optional<uint64_t> idle_ticks_in(const char* text, size_t size, int cpu) {
  if (cpu < 0) return std::nullopt;
  char name[24];
  int length = snprintf(name, sizeof name, "cpu%d ", cpu);
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    if (size_t(end - line) > size_t(length) && std::memcmp(line, name, size_t(length)) == 0)
      return idle_of_line(line + length, end);
    const char* next = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
    if (!next) break;
    line = next + 1;
  }
  return std::nullopt;
}

CpuIdleTime::CpuIdleTime(const std::string& stat_file) : text_(kStatTextSize) {
  fd_ = ::open(stat_file.c_str(), O_RDONLY | O_CLOEXEC);
  long ticks = sysconf(_SC_CLK_TCK);
  ns_per_tick_ = ticks > 0 ? kNsPerSecond / uint64_t(ticks) : 0;
}

CpuIdleTime::~CpuIdleTime() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<uint64_t> CpuIdleTime::idle_ns(int cpu) {
  if (fd_ < 0 || ns_per_tick_ == 0) return std::nullopt;
  ssize_t got = pread(fd_, text_.data(), text_.size(), 0);
  if (got <= 0) return std::nullopt;
  std::optional<uint64_t> ticks = idle_ticks_in(text_.data(), size_t(got), cpu);
  if (!ticks) return std::nullopt;
  return *ticks * ns_per_tick_;
}

}  // namespace dubrec
