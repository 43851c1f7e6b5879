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
#include <png.h>
#endif

namespace dubrec {

#ifdef DUBREC_HAVE_PNG
namespace {

constexpr int kBitsPerPixel = 4;
constexpr size_t kPackedRowBytes = kScreenWidth / 2;

// Two pixels to a byte, the left one in the high nibble.
std::vector<uint8_t> packed_screen() {
  std::vector<uint8_t> pixels(kScreenPixels);
  copy_screen(pixels.data());
  std::vector<uint8_t> packed(kPackedRowBytes * kScreenHeight);
  for (size_t i = 0; i < packed.size(); ++i)
    packed[i] = uint8_t(pixels[2 * i] << 4 | pixels[2 * i + 1]);
  return packed;
}

// libpng reports errors by calling this, which must not return; the message is kept for
// the caller and control goes back to the setjmp in write_png.
void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the longjmp out of libpng skips no destructor.
bool write_png(std::FILE* file, const uint8_t* packed, std::string* error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
  if (!png) {
    *error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, kBitsPerPixel, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[kScreenColors];
  for (int i = 0; i < kScreenColors; ++i)
    palette[i] = {kPalette[size_t(i)].r, kPalette[size_t(i)].g, kPalette[size_t(i)].b};
  png_set_PLTE(png, info, palette, kScreenColors);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y)
    png_write_row(png, packed + size_t(y) * kPackedRowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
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
  bool written = write_png(file, packed.data(), &png_error);
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  int saved_errno = errno;
  bool closed = std::fclose(file) == 0;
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

bool save_screen_png(const std::string& path, std::string& error) {
  error = "cannot write " + path + ": this build has no PNG support (libpng was not found)";
  return false;
}

#endif

}  // namespace dubrec
