// Byte strings shown as hex, so a failing comparison shows the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dubrec::test {

std::string hex_dump(const std::string& bytes);
std::string hex_dump(const std::vector<uint8_t>& bytes);
// "43 36 34 2D" -> the bytes.
std::string from_hex(const std::string& hex);

}  // namespace dubrec::test
