/*
 * Gives the tests two pictures to compare: the current screen as palette indices, and a PNG file
 * decoded to the same form. In a build with libpng, read_indexed_png opens the file and read_rows
 * decodes it; a libpng error goes through on_error, which leaves its message in the caller's
 * string and jumps back into read_rows. Without libpng the reader just fails with a reason.
 */
#include "display/png_image.h"

#include <cstdio>

#include "base/units.h"
#include "display/framebuffer.h"

#ifdef DUBREC_HAVE_PNG
#include <png.h>
#endif

namespace dubrec::test {

std::vector<uint8_t> screen_indices() {
  std::vector<uint8_t> pixels(kScreenPixels);
  copy_screen(pixels.data());
  return pixels;
}

#ifdef DUBREC_HAVE_PNG
namespace {

void on_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  // libpng does not expect its error handler to return, so control leaves by the jump to the
  // setjmp in read_rows.
  png_longjmp(png, 1);
}

// The rows land in `rows` (sized by the caller from the header); no C++ object is created
// between the setjmp and libpng's calls.
bool read_rows(std::FILE* f, PngImage* image, std::vector<uint8_t>* rows, std::string* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, on_error, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  // Zero on the direct call; nonzero after a jump from on_error, when the error string is already
  // filled and only libpng's structs are left to free.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);
  image->bit_depth = png_get_bit_depth(png, info);
  image->color_type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int colours = 0;
  // The palette pointer refers to libpng's own storage, so the entries are copied before the
  // structs are destroyed.
  if (png_get_PLTE(png, info, &palette, &colours) & PNG_INFO_PLTE) {
    for (int i = 0; i < colours; ++i)
      image->palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  }
  // Checked before any pixel memory is sized, which keeps it to 4096 * 4096 bytes at most.
  if (image->color_type != PNG_COLOR_TYPE_PALETTE || image->width > 4096 || image->height > 4096) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = "not an indexed PNG of a sensible size";
    return false;
  }
  // The bit depth was read before this, so image->bit_depth stays the one in the file although the
  // rows come out as bytes.
  png_set_packing(png);  // one byte per index
  png_read_update_info(png, info);
  rows->resize(size_t(image->width) * image->height);
  for (uint32_t y = 0; y < image->height; ++y)
    png_read_row(png, rows->data() + size_t(y) * image->width, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool read_indexed_png(const std::string& path, PngImage& image, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  // Drops what an earlier read left, since read_rows appends to the palette.
  image = PngImage{};
  bool ok = read_rows(f, &image, &image.pixels, &error);
  std::fclose(f);
  return ok;
}

#else

bool read_indexed_png(const std::string& path, PngImage&, std::string& error) {
  error = "cannot read " + path + ": built without libpng";
  return false;
}

#endif

}  // namespace dubrec::test
