// Our graphics layer, with the names and calling style of the DOS graphics library the
// recorder was first written for: a 640x480 16-colour screen in memory (framebuffer.h),
// pixels, unclipped lines, text in a bitmap font and a key wait. Presenters (presenter.h)
// decide where the picture is seen.
#pragma once

#include <cstdint>

#include "base/units.h"
#include "display/font.h"
#include "display/framebuffer.h"

namespace dubrec {

// A colour index; only the low 4 bits select one of the 16 palette colours.
using GrColor = int32_t;
inline constexpr GrColor kColorIndexMask = kScreenColors - 1;

// Mode kind that picks a graphics mode by width, height and number of colours.
inline constexpr int GR_width_height_color_graphics = 9;

// Sets the graphics mode: the screen becomes all black, the standard palette is loaded and
// the presenter shows it. Only 640x480 with 16 colours can be had; any other request ends
// the program with "GrSetMode: <cause>\n" and exit code 1. Returns only on success.
int GrSetMode(int kind, int width, int height, long colors);

void GrClearScreen(GrColor colour);

// One pixel; points off the screen are ignored.
inline void GrPlot(int x, int y, GrColor colour) {
  if (unsigned(x) < unsigned(kScreenWidth) && unsigned(y) < unsigned(kScreenHeight))
    store_pixel(x, y, uint8_t(colour & kColorIndexMask));
}

// Pixels x1..x2 (inclusive) of row y. Not clipped: the caller keeps the line on screen.
inline void GrHLineNC(int x1, int x2, int y, GrColor colour) {
  store_span(x1, x2, y, uint8_t(colour & kColorIndexMask));
}

inline GrColor GrBlack() {
  return kColorBlack;
}

// The text option record.
enum GrCharType { GR_BYTE_TEXT };        // one byte per character
enum GrTextDirection { GR_TEXT_RIGHT };  // left to right
enum GrHorizontalAlign { GR_ALIGN_LEFT, GR_ALIGN_CENTER, GR_ALIGN_RIGHT };
enum GrVerticalAlign { GR_ALIGN_TOP, GR_ALIGN_MIDDLE, GR_ALIGN_BOTTOM };

struct GrTextOption {
  const GrFont* font;
  GrColor foreground;
  GrColor background;  // cells are drawn opaque in this colour
  GrCharType char_type;
  GrTextDirection direction;
  GrHorizontalAlign x_align;
  GrVerticalAlign y_align;
};

// `length` characters of `text`, placed at (x, y) by the record's alignment; clipped to the
// screen.
void GrDrawString(const void* text, int length, int x, int y, const GrTextOption* options);

// Waits for one key press and returns its code (see presenter.h for where keys come from).
int GrKeyRead();

// Nonzero when a key press is waiting, so that GrKeyRead returns at once. A terminal only
// hands over single keys while a KeyWaitScope (presenter.h) lives.
int GrKeyPressed();

// Back to the state before any mode set: all pixels 0, no graphics mode. For tests.
void reset_display();

// True once GrSetMode has set the graphics mode.
bool graphics_mode_set();

}  // namespace dubrec
