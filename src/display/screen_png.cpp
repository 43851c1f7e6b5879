// save_screen_png: the screen as a 4-bit indexed PNG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/units.h"
#include "display/framebuffer.h"
#include "display/palette.h"
#include "display/presenter.h"

#ifdef DUBREC_HAVE_PNG
#include "display/png_rows.h"
#endif

namespace dubrec {

#ifdef DUBREC_HAVE_PNG
namespace {

constexpr int kBitsPerPixel = 4;
// 640 pixels at 4 bits make 320 bytes, so each packed row ends on a whole byte.
constexpr size_t kPackedRowBytes = kScreenWidth / 2;

// Two pixels to a byte, the left one in the high nibble.
std::vector<uint8_t> packed_screen() {
  std::vector<uint8_t> pixels(kScreenPixels);
  copy_screen(pixels.data());
  std::vector<uint8_t> packed(kPackedRowBytes * kScreenHeight);
  // Runs straight across row ends, as the width is even: i = 320 takes pixels 640 and 641, the
  // first two of row 1. Colours 2 and 15 give 0x2F; an index above 15 on the right would spill
  // into its left neighbour's nibble.
  for (size_t i = 0; i < packed.size(); ++i)
    packed[i] = uint8_t(pixels[2 * i] << 4 | pixels[2 * i + 1]);
  return packed;
}

}  // namespace

bool save_screen_png(const std::string& path, std::string& error) {
  std::vector<uint8_t> packed = packed_screen();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string png_error;
  bool written = write_indexed_png(file, kScreenWidth, kScreenHeight, kBitsPerPixel, kPalette,
                                   packed.data(), kPackedRowBytes, png_error);
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  // Kept before fclose, which may overwrite errno.
  int saved_errno = errno;
  bool closed = std::fclose(file) == 0;
  // Tested only after fclose, so a libpng failure still closes the file; its message goes before
  // any flush or close error.
  if (!written) {
    error = "cannot write " + path + ": " + png_error;
    return false;
  }
  if (!flushed || !closed) {
    error = "cannot write " + path + ": " + std::strerror(flushed ? errno : saved_errno);
    return false;
  }
  return true;
}

#else

// Fails without touching the path.
bool save_screen_png(const std::string& path, std::string& error) {
  error = "cannot write " + path + ": this build has no PNG support (libpng was not found)";
  return false;
}

#endif

}  // namespace dubrec
