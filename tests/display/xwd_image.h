// Reads the window dumps that xwd writes (X Window Dump, version 7, true colour).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/palette.h"

namespace dubrec::test {

struct XwdImage {
  uint32_t width = 0, height = 0;
  std::vector<Rgb> pixels;  // row after row
};

// False with a reason in `error` for anything but a 24- or 32-bit true-colour dump.
bool parse_xwd(const std::string& bytes, XwdImage& image, std::string& error);

}  // namespace dubrec::test
