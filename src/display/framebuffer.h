// The screen memory: 640x480 pixels, one byte per pixel holding the colour index 0..15.
//
// One byte per pixel rather than two pixels per byte: a point of the live graph is then a
// single store, with no read-modify-write of a neighbour's nibble, and the 256-pixel
// clearing line is 256 stores of one value. The 300 KB this costs are nothing today.
//
// The capture thread draws while the window presenter copies the picture out on another
// thread. Every access goes through relaxed atomic byte operations, which compile to plain
// moves (no lock, no fence, no system call) yet make the sharing well defined. A frame
// may show a picture that is a few pixels behind; the next frame catches up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/units.h"

namespace dubrec {

inline constexpr size_t kScreenPixels = size_t(kScreenWidth) * kScreenHeight;

namespace screen_detail {
alignas(64) inline uint8_t memory[kScreenPixels];
}

// (x, y) must be on the screen.
inline void store_pixel(int x, int y, uint8_t colour) {
  std::atomic_ref<uint8_t>(screen_detail::memory[size_t(y) * kScreenWidth + size_t(x)])
      .store(colour, std::memory_order_relaxed);
}

inline uint8_t screen_pixel(int x, int y) {
  return std::atomic_ref<uint8_t>(screen_detail::memory[size_t(y) * kScreenWidth + size_t(x)])
      .load(std::memory_order_relaxed);
}

// Copies row after row into `out`, `pitch` bytes apart (at least kScreenWidth).
void copy_screen(uint8_t* out, size_t pitch = kScreenWidth);

void fill_screen(uint8_t colour);

}  // namespace dubrec
