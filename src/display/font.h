// Fixed-size bitmap fonts for GrDrawString.
#pragma once

#include <cstdint>

namespace dubrec {

// A glyph for a code outside a font's run of codes.
struct GrExtraGlyph {
  uint8_t code;
  const uint8_t* rows;
};

// One byte per glyph row, bit 7 the leftmost pixel; `height` rows per glyph, glyphs for the
// codes first_code..last_code back to back, then `extra_count` single glyphs for codes
// beyond them. Any other code draws `missing_glyph`.
struct GrFont {
  int width;
  int height;
  uint8_t first_code;
  uint8_t last_code;
  const uint8_t* glyphs;
  const uint8_t* missing_glyph;
  const GrExtraGlyph* extras = nullptr;
  int extra_count = 0;
};

// 8x14 cells: printable ASCII, space to tilde, and the plus-minus sign where the PC's code
// page 437 has it; anything else shows as a hollow box.
extern const GrFont GrFont_PC8x14;
inline constexpr char kPlusMinusChar = '\xF1';

// The rows of the glyph that `font` draws for `code`.
inline const uint8_t* glyph_rows(const GrFont& font, uint8_t code) {
  if (code >= font.first_code && code <= font.last_code)
    return font.glyphs + (code - font.first_code) * font.height;
  for (int i = 0; i < font.extra_count; ++i)
    if (font.extras[i].code == code) return font.extras[i].rows;
  return font.missing_glyph;
}

}  // namespace dubrec
