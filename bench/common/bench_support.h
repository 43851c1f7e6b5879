// Pieces the file and conversion benchmarks share: a scratch folder for the files they write,
// and a conversion sink that stores pulse bytes in memory, so that a benchmark can tell the
// conversion's share of a run from the file's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace dubrec::bench {

// A fresh folder under the system's temporary folder, removed with everything in it.
class BenchDir {
 public:
  explicit BenchDir(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~BenchDir() { std::filesystem::remove_all(path_); }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The conversion's pulse bytes stored into memory, its long pulses only counted.
struct MemorySink {
  uint8_t* pos;
  uint64_t long_pulses = 0;
  void write_pulse_byte(uint8_t value) { *pos++ = value; }
  void write_longpulse(int64_t) { ++long_pulses; }
};

}  // namespace dubrec::bench
