/*
 * Turns an xwd window dump into rows of 8-bit RGB pixels. parse_xwd reads the header words,
 * rejects layouts it does not handle, and checks the sizes against the byte count before it reads
 * a colour map entry or pixel. Each pixel is then split by the header's masks, and its channels go
 * through 256-entry tables: identity for true colour, filled from the dump's colour map for direct
 * colour. Header and colour map are read big-endian, pixels in the order the header names.
 */
#include "display/xwd_image.h"

#include <bit>
#include <string>

namespace dubrec::test {
namespace {

// Header fields, each a 32-bit big-endian word, in file order.
enum Field {
  kHeaderSize,
  kFileVersion,
  kPixmapFormat,
  kPixmapDepth,
  kPixmapWidth,
  kPixmapHeight,
  kXOffset,
  kByteOrder,
  kBitmapUnit,
  kBitmapBitOrder,
  kBitmapPad,
  kBitsPerPixel,
  kBytesPerLine,
  kVisualClass,
  kRedMask,
  kGreenMask,
  kBlueMask,
  kBitsPerRgb,
  kColormapEntries,
  kColorCount,
  // The header is read as 25 words, 100 bytes; the last five have no name here.
  kFieldCount = 25,
};
constexpr uint32_t kVersion = 7;
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kTrueColor = 4;
constexpr uint32_t kDirectColor = 5;  // like true colour, each channel through the colour map
constexpr uint32_t kMsbFirst = 1;
constexpr size_t kColorEntryBytes = 12;

uint32_t word_at(const std::string& b, size_t at, bool msb_first, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    // Goes through uint8_t, or a char of 0x80 and above could be sign-extended and spill into the
    // higher bytes.
    uint32_t byte = uint8_t(b[at + size_t(msb_first ? i : bytes - 1 - i)]);
    v = v << 8 | byte;
  }
  return v;
}

uint32_t channel(uint32_t pixel, uint32_t mask) {
  // countr_zero(0) is 32, and shifting a 32-bit value by that is undefined. With mask 0xFF00,
  // pixel 0x123456 gives 0x34.
  if (mask == 0) return 0;
  return (pixel & mask) >> std::countr_zero(mask);
}

// Channel value -> 8-bit intensity: the identity for true colour, the colour map's entries
// for direct colour.
struct ChannelMaps {
  uint8_t red[256], green[256], blue[256];
};

ChannelMaps identity_maps() {
  ChannelMaps m;
  for (int i = 0; i < 256; ++i)
    m.red[i] = m.green[i] = m.blue[i] = uint8_t(i);
  return m;
}

// Each colour map entry: pixel (32 bits), red, green, blue (16 bits each), flags, pad.
ChannelMaps colormap_maps(const std::string& b, size_t at, uint32_t count, const uint32_t* h) {
  // Channel values without a colour map entry keep their own value.
  ChannelMaps m = identity_maps();
  for (uint32_t k = 0; k < count; ++k) {
    size_t e = at + k * kColorEntryBytes;
    uint32_t pixel = word_at(b, e, true, 4);
    // The 16-bit intensity keeps its high byte, 0xABCD becoming 0xAB; & 0xFF holds the index
    // within the table.
    m.red[channel(pixel, h[kRedMask]) & 0xFF] = uint8_t(word_at(b, e + 4, true, 2) >> 8);
    m.green[channel(pixel, h[kGreenMask]) & 0xFF] = uint8_t(word_at(b, e + 6, true, 2) >> 8);
    m.blue[channel(pixel, h[kBlueMask]) & 0xFF] = uint8_t(word_at(b, e + 8, true, 2) >> 8);
  }
  return m;
}

}  // namespace

bool parse_xwd(const std::string& b, XwdImage& image, std::string& error) {
  if (b.size() < kFieldCount * 4) {
    error = "shorter than an xwd header";
    return false;
  }
  uint32_t h[kFieldCount];
  for (int i = 0; i < kFieldCount; ++i)
    h[i] = word_at(b, size_t(i) * 4, true, 4);
  if (h[kFileVersion] != kVersion || h[kPixmapFormat] != kZPixmap ||
      (h[kVisualClass] != kTrueColor && h[kVisualClass] != kDirectColor) ||
      (h[kBitsPerPixel] != 32 && h[kBitsPerPixel] != 24)) {
    error = "not a true-colour ZPixmap xwd dump of version 7 (version " +
            std::to_string(h[kFileVersion]) + ", format " + std::to_string(h[kPixmapFormat]) +
            ", visual class " + std::to_string(h[kVisualClass]) + ", " +
            std::to_string(h[kBitsPerPixel]) + " bits per pixel)";
    return false;
  }
  size_t data = size_t(h[kHeaderSize]) + size_t(h[kColorCount]) * kColorEntryBytes;
  // Can exceed width * bytes_per_pixel when rows are padded, so row starts are computed from this
  // and not from the width.
  size_t line = h[kBytesPerLine];
  int bytes_per_pixel = int(h[kBitsPerPixel] / 8);
  image.width = h[kPixmapWidth];
  image.height = h[kPixmapHeight];
  // Must stay ahead of colormap_maps and the pixel loop, which index b without checks of their
  // own; data spans the header and the colour map.
  if (image.width > 8192 || image.height > 8192 ||
      line < size_t(image.width) * size_t(bytes_per_pixel) ||
      b.size() < data + line * image.height) {
    error = "xwd dump shorter than its header says";
    return false;
  }
  bool msb_first = h[kByteOrder] == kMsbFirst;
  ChannelMaps maps = h[kVisualClass] == kDirectColor
                         ? colormap_maps(b, h[kHeaderSize], h[kColorCount], h)
                         : identity_maps();
  image.pixels.clear();
  image.pixels.reserve(size_t(image.width) * image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      uint32_t p =
          word_at(b, data + y * line + x * size_t(bytes_per_pixel), msb_first, bytes_per_pixel);
      image.pixels.push_back({maps.red[channel(p, h[kRedMask]) & 0xFF],
                              maps.green[channel(p, h[kGreenMask]) & 0xFF],
                              maps.blue[channel(p, h[kBlueMask]) & 0xFF]});
    }
  }
  return true;
}

}  // namespace dubrec::test
