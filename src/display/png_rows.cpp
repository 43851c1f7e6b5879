#include "display/png_rows.h"

#include <png.h>

#include <vector>

namespace dubrec {
namespace {

// libpng reports errors by calling this, which must not return; the message is kept for
// the caller and control goes back to the setjmp in write_rows.
void on_png_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the longjmp out of libpng skips no destructor.
bool write_rows(std::FILE* file, int width, int height, int bits, const png_color* palette,
                int colours, const uint8_t* rows, size_t row_bytes, std::string* error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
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
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, colours);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, rows + size_t(y) * row_bytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_indexed_png(std::FILE* file, int width, int height, int bits,
                       std::span<const Rgb> palette, const uint8_t* rows, size_t row_bytes,
                       std::string& error) {
  std::vector<png_color> colours;
  colours.reserve(palette.size());
  for (const Rgb& c : palette)
    colours.push_back({c.r, c.g, c.b});
  return write_rows(file, width, height, bits, colours.data(), int(colours.size()), rows, row_bytes,
                    &error);
}

}  // namespace dubrec
