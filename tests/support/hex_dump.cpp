/*
 * Formats bytes as rows of 16 hex cells, each row led by its offset, with the total at the end,
 * and reads hex text back into bytes.
 */
#include "support/hex_dump.h"

#include <cctype>
#include <cstdio>

namespace dubrec::test {

std::string hex_dump(const std::string& bytes) {
  std::string s;
  char cell[32];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) {
      std::snprintf(cell, sizeof cell, "%s%04zx:", i ? "\n" : "", i);
      s += cell;
    }
    std::snprintf(cell, sizeof cell, " %02X", static_cast<unsigned char>(bytes[i]));
    s += cell;
  }
  return s + " (" + std::to_string(bytes.size()) + " bytes)";
}

std::string hex_dump(const std::vector<uint8_t>& bytes) {
  return hex_dump(std::string(bytes.begin(), bytes.end()));
}

std::string from_hex(const std::string& hex) {
  std::string out;
  int nibbles = 0, value = 0;
  for (char c : hex) {
    // Whatever is not a hex digit is skipped, so "43 36" and "4336" both give "C6". A byte is
    // added only once its two digits are there.
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    value = value * 16 +
            (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    if (++nibbles == 2) {
      out += char(value);
      nibbles = value = 0;
    }
  }
  return out;
}

}  // namespace dubrec::test
