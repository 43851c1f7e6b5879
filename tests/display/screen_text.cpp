/*
 * Recognises text by comparing each character cell with the font's glyphs, pixel for pixel.
 * text_at walks the cells and tries codes from 0x20 up; cell_shows decides each match, so the
 * lowest matching code wins.
 */
#include "display/screen_text.h"

#include "base/units.h"
#include "display/font.h"

namespace dubrec::test {
namespace {

bool cell_shows(const std::vector<uint8_t>& pixels, int x, int y, uint8_t code) {
  const GrFont& font = GrFont_PC8x14;
  const uint8_t* rows = glyph_rows(font, code);
  for (int r = 0; r < font.height; ++r)
    for (int c = 0; c < font.width; ++c) {
      size_t i = size_t(y + r) * kScreenWidth + size_t(x + c);
      // A pixel past the end of the picture counts as blank.
      bool ink = i < pixels.size() && pixels[i] != kColorBlack;
      // The top bit of a glyph row is its leftmost pixel.
      if (ink != ((rows[r] & (0x80 >> c)) != 0)) return false;
    }
  return true;
}

}  // namespace

std::string text_at(const std::vector<uint8_t>& pixels, int x, int y, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    int cx = x + i * GrFont_PC8x14.width;
    char shown = '?';
    for (int code = 0x20; code <= 0xFF && shown == '?'; ++code)
      if (glyph_rows(GrFont_PC8x14, uint8_t(code)) != GrFont_PC8x14.missing_glyph &&
          cell_shows(pixels, cx, y, uint8_t(code)))
        shown = char(code);
    text.push_back(shown);
  }
  return text;
}

}  // namespace dubrec::test
