/*
 * Implements the Gr calls on top of the framebuffer and the presenter link. GrSetMode() clears the
 * memory, has the screen shown and records the mode; drawing then goes into the shared memory. Key
 * calls ask an override first, then the window, then the console.
 */
#include "display/graphics.h"

#include <cstdio>
#include <string>

#include "base/exit_error.h"
#include "display/presenter_link.h"

namespace dubrec {
namespace {

// Set by GrSetMode; only the program's own thread touches it.
bool mode_set = false;

[[noreturn]] void mode_failure(const std::string& cause) {
  fail(kExitUsage, "GrSetMode: " + cause + "\n");
}

}  // namespace

// Returns 1 or ends in mode_failure(), so callers get no error value to test.
int GrSetMode(int kind, int width, int height, long colors) {
  if (kind != GR_width_height_color_graphics)
    mode_failure("unsupported mode kind " + std::to_string(kind));
  if (width != kScreenWidth || height != kScreenHeight || colors != kScreenColors)
    mode_failure("could not find suitable video mode");
  // Black before the screen is shown, so no earlier picture appears.
  fill_screen(kColorBlack);
  std::string cause = presenter_link::show_screen();
  if (!cause.empty()) mode_failure(cause);
  mode_set = true;
  return 1;
}

void GrClearScreen(GrColor colour) {
  fill_screen(uint8_t(colour & kColorIndexMask));
}

// Aligns the whole text box, then paints both foreground and background of each cell, which
// overwrites what was there.
void GrDrawString(const void* text, int length, int x, int y, const GrTextOption* options) {
  if (text == nullptr || options == nullptr || options->font == nullptr || length <= 0) return;
  const GrFont& font = *options->font;
  const auto* chars = static_cast<const uint8_t*>(text);
  int width = font.width * length;
  if (options->x_align == GR_ALIGN_CENTER) x -= width / 2;
  // x is the last pixel column here: 3 characters of 8 pixels at x = 100 cover 77 to 100.
  if (options->x_align == GR_ALIGN_RIGHT) x -= width - 1;
  if (options->y_align == GR_ALIGN_MIDDLE) y -= font.height / 2;
  if (options->y_align == GR_ALIGN_BOTTOM) y -= font.height - 1;
  for (int i = 0; i < length; ++i) {
    const uint8_t* rows = glyph_rows(font, chars[i]);
    int left = x + i * font.width;
    for (int r = 0; r < font.height; ++r)
      for (int c = 0; c < font.width; ++c)
        GrPlot(left + c, y + r,
               (rows[r] & (0x80 >> c)) ? options->foreground : options->background);
  }
}

int GrKeyPressed() {
  bool waiting = false;
  // The result says whether this source answers at all; `waiting` carries its answer, so a source
  // without a key still ends the search.
  if (presenter_link::key_waiting_override(waiting)) return waiting;
  if (presenter_link::window_key_waiting(waiting)) return waiting;
  return presenter_link::console_key_waiting();
}

// Asks the sources in the same order as GrKeyPressed(), so both speak of the same key.
int GrKeyRead() {
  int key = 0;
  if (presenter_link::read_key_override(key)) return key;
  if (presenter_link::read_window_key(key)) return key;
  return presenter_link::read_console_key();
}

void reset_display() {
  fill_screen(kColorBlack);
  mode_set = false;
}

bool graphics_mode_set() {
  return mode_set;
}

}  // namespace dubrec
