// The screen memory: 640x480 pixels, one byte per pixel holding the colour index 0..15.
//
// One byte per pixel rather than two pixels per byte: a point of the live graph is then
// one byte put into place, with no neighbour's nibble to keep, and the 256-pixel clearing
// line is a run of equal bytes. The 300 KB this costs are nothing today.
//
// The capture thread draws while the window presenter copies the picture out on another
// thread. The bytes are kept in relaxed atomic 64-bit words, 8 pixels to a word (pixel k
// of a word in its bits 8k..8k+7), which compile to plain moves: no lock, no fence, no
// system call, yet the sharing is well defined. A pixel is written by reading its word and
// storing it back changed, and a line fills whole words at once, so two threads must not
// draw into the same word: the program's thread draws everything but the head figures
// line, which the thread that watches the capture draws into words of its own. A frame may
// be a few pixels behind; the next one catches up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/units.h"

namespace dubrec {

inline constexpr size_t kScreenPixels = size_t(kScreenWidth) * kScreenHeight;

namespace screen_detail {

inline constexpr size_t kPixelsPerWord = 8;
inline constexpr uint64_t kEveryByte = 0x0101010101010101;
static_assert(kScreenWidth % kPixelsPerWord == 0, "rows start on a word");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "plain moves, no lock");

alignas(64) inline std::atomic<uint64_t> words[kScreenPixels / kPixelsPerWord];

inline size_t index_of(int x, int y) {
  return size_t(y) * kScreenWidth + size_t(x);
}
inline unsigned shift_of(size_t index) {
  return unsigned(index % kPixelsPerWord) * 8;
}

}  // namespace screen_detail

// (x, y) must be on the screen. No other thread draws into the same word meanwhile.
inline void store_pixel(int x, int y, uint8_t colour) {
  using namespace screen_detail;
  size_t i = index_of(x, y);
  std::atomic<uint64_t>& word = words[i / kPixelsPerWord];
  unsigned shift = shift_of(i);
  uint64_t v = word.load(std::memory_order_relaxed);
  v = (v & ~(uint64_t(0xFF) << shift)) | uint64_t(colour) << shift;
  word.store(v, std::memory_order_relaxed);
}

// Pixels x1..x2 (inclusive) of row y, all on the screen.
inline void store_span(int x1, int x2, int y, uint8_t colour) {
  using namespace screen_detail;
  int x = x1;
  for (; x <= x2 && index_of(x, y) % kPixelsPerWord != 0; ++x)
    store_pixel(x, y, colour);
  const uint64_t fill = colour * kEveryByte;
  for (; x + int(kPixelsPerWord) - 1 <= x2; x += int(kPixelsPerWord))
    words[index_of(x, y) / kPixelsPerWord].store(fill, std::memory_order_relaxed);
  for (; x <= x2; ++x)
    store_pixel(x, y, colour);
}

inline uint8_t screen_pixel(int x, int y) {
  using namespace screen_detail;
  size_t i = index_of(x, y);
  return uint8_t(words[i / kPixelsPerWord].load(std::memory_order_relaxed) >> shift_of(i));
}

// Copies row after row into `out`, `pitch` bytes apart (at least kScreenWidth).
void copy_screen(uint8_t* out, size_t pitch = kScreenWidth);

void fill_screen(uint8_t colour);

}  // namespace dubrec
