// Small helpers of the TAP writer tests: captures from entry lists, the data length field, the
// settings guard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"

namespace dubrec::test {

// The settings are globals; a test that sets them leaves them as it found them.
class SettingsGuard {
 public:
  SettingsGuard() = default;
  ~SettingsGuard() { reset_program_settings(); }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;
};

inline std::vector<uint8_t> entry_bytes(const std::vector<uint16_t>& entries) {
  std::vector<uint8_t> bytes;
  for (uint16_t e : entries) {
    bytes.push_back(uint8_t(e));
    bytes.push_back(uint8_t(e >> 8));
  }
  return bytes;
}

// As the run computes it from the end pointer: N - 2.
inline int32_t pulse_count_of(const std::vector<uint8_t>& capture) {
  return int32_t(capture.size() / 2) - 2;
}

// The data length field, little-endian at offset 16.
inline uint32_t length_field(const std::string& file) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v * 256 + uint8_t(file[16 + i]);
  return v;
}

}  // namespace dubrec::test
