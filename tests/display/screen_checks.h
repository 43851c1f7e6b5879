// Small views of the screen for the display tests.
#pragma once

#include <cstdint>
#include <string>

namespace dubrec::test {

// Paints the whole screen in `colour`, so that a test can see what a step changed.
void paint_screen(uint8_t colour);

// Number of pixels of `colour` in columns x0..x1, rows y0..y1 (inclusive).
int count_pixels(uint8_t colour, int x0, int x1, int y0, int y1);

// Row y, columns x0..x1, one hex digit per pixel: "0000200070".
std::string row_text(int y, int x0, int x1);

}  // namespace dubrec::test
