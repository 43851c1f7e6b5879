// Reads a PNG back exactly as stored: header fields, palette and pixel indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/palette.h"

namespace dubrec::test {

struct PngImage {
  uint32_t width = 0, height = 0;
  int bit_depth = 0;
  int color_type = -1;
  std::vector<Rgb> palette;
  std::vector<uint8_t> pixels;  // one palette index per pixel, row after row
};

// False with a reason in `error` when there is no such PNG or it is not an indexed one.
bool read_indexed_png(const std::string& path, PngImage& image, std::string& error);

// The screen as it stands, one palette index per pixel.
std::vector<uint8_t> screen_indices();

}  // namespace dubrec::test
