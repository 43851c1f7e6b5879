// How long one CPU has been idle, from the kernel's /proc/stat, read by the capture while it
// gives way: where its sleeps went by idle, no other task took them, and it may stop
// sleeping. The file is opened and its buffer allocated up front: a reading is one pread
// and a scan of the text, without allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dubrec {

class CpuIdleTime {
 public:
  // `stat_file`: /proc/stat under the machine's root. A file that cannot be opened gives no
  // readings.
  explicit CpuIdleTime(const std::string& stat_file);
  ~CpuIdleTime();
  CpuIdleTime(const CpuIdleTime&) = delete;
  CpuIdleTime& operator=(const CpuIdleTime&) = delete;

  // The idle and iowait time of `cpu` in nanoseconds, at the file's resolution (the
  // kernel's USER_HZ ticks); nothing where the file or the CPU's line cannot be read.
  std::optional<uint64_t> idle_ns(int cpu);

 private:
  int fd_ = -1;
  uint64_t ns_per_tick_ = 0;
  std::vector<char> text_;
};

// The idle and iowait ticks of `cpu` in a /proc/stat text: the 4th and 5th numbers of its
// "cpuN" line. Nothing where the line is missing or cut short.
std::optional<uint64_t> idle_ticks_in(const char* text, size_t size, int cpu);

}  // namespace dubrec
