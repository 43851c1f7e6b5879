/*
 * Fills the screen with one colour and reads it back pixel by pixel, as a count or as hex digits,
 * so tests can check what drawing code left there.
 */
#include "display/screen_checks.h"

#include "display/framebuffer.h"

namespace dubrec::test {

void paint_screen(uint8_t colour) {
  fill_screen(colour);
}

int count_pixels(uint8_t colour, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      n += screen_pixel(x, y) == colour;
  return n;
}

std::string row_text(int y, int x0, int x1) {
  std::string s;
  for (int x = x0; x <= x1; ++x)
    s.push_back("0123456789ABCDEF"[screen_pixel(x, y) & 15]);
  return s;
}

}  // namespace dubrec::test
