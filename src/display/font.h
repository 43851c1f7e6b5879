// Fixed-size bitmap fonts for GrDrawString.
#pragma once

#include <cstdint>

namespace dubrec {

// One byte per glyph row, bit 7 the leftmost pixel; `height` rows per glyph, glyphs for the
// codes first_code..last_code back to back. Codes outside that range draw `missing_glyph`.
struct GrFont {
  int width;
  int height;
  uint8_t first_code;
  uint8_t last_code;
  const uint8_t* glyphs;
  const uint8_t* missing_glyph;
};

// 8x14 cells: printable ASCII, space to tilde; anything else shows as a hollow box.
extern const GrFont GrFont_PC8x14;

// The rows of the glyph that `font` draws for `code`.
inline const uint8_t* glyph_rows(const GrFont& font, uint8_t code) {
  if (code < font.first_code || code > font.last_code) return font.missing_glyph;
  return font.glyphs + (code - font.first_code) * font.height;
}

}  // namespace dubrec
