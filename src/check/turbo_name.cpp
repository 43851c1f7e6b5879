/*
 * Turns PETSCII name bytes into ASCII one for one, then drops the spaces at the end.
 */
#include <span>
#include <string>

#include "check/turbo_bodies.h"

namespace dubrec {

std::string turbo_name(std::span<const uint8_t> petscii) {
  std::string s;
  for (uint8_t b : petscii) {
    // 0x5C is PETSCII's pound sign.
    if (b >= 0x20 && b <= 0x5D && b != 0x5C)
      s += char(b);
    else if (b >= 0xC1 && b <= 0xDA)
      s += char(b - 0xC1 + 'A');
    else
      s += '?';
  }
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

}  // namespace dubrec
