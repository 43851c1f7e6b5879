/*
 * Copies the whole screen out and fills it with one colour, a word of 8 pixels at a time.
 */
#include "display/framebuffer.h"

namespace dubrec {

void copy_screen(uint8_t* out, size_t pitch) {
  using namespace screen_detail;
  constexpr size_t kRowWords = kScreenWidth / kPixelsPerWord;
  for (size_t y = 0; y < size_t(kScreenHeight); ++y) {
    uint8_t* row = out + y * pitch;
    for (size_t w = 0; w < kRowWords; ++w) {
      uint64_t v = words[y * kRowWords + w].load(std::memory_order_relaxed);
      // Shifting yields pixel k whatever the machine's byte order.
      for (size_t k = 0; k < kPixelsPerWord; ++k)
        row[w * kPixelsPerWord + k] = uint8_t(v >> (8 * k));
    }
  }
}

void fill_screen(uint8_t colour) {
  using namespace screen_detail;
  // The product repeats the colour in all 8 bytes.
  for (auto& word : words)
    word.store(colour * kEveryByte, std::memory_order_relaxed);
}

}  // namespace dubrec
