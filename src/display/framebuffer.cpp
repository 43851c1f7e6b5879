#include "display/framebuffer.h"

namespace dubrec {

void copy_screen(uint8_t* out, size_t pitch) {
  for (int y = 0; y < kScreenHeight; ++y) {
    uint8_t* row = out + size_t(y) * pitch;
    for (int x = 0; x < kScreenWidth; ++x)
      row[x] = screen_pixel(x, y);
  }
}

void fill_screen(uint8_t colour) {
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      store_pixel(x, y, colour);
}

}  // namespace dubrec
