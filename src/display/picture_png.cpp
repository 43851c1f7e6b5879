// save_indexed_png: a picture as an 8-bit indexed PNG, put in place only when written whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/tape_picture.h"

#ifdef DUBREC_HAVE_PNG
#include <png.h>
#endif

namespace dubrec {

#ifdef DUBREC_HAVE_PNG
namespace {

void on_png_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the longjmp out of libpng skips no destructor.
bool write_png(std::FILE* file, const IndexedImage* image, const png_color* palette, int colours,
               std::string* error) {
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
  png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, colours);
  png_write_info(png, info);
  for (int y = 0; y < image->height; ++y)
    png_write_row(png, image->pixels.data() + size_t(y) * size_t(image->width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool png_support() {
  return true;
}

bool save_indexed_png(const std::string& path, const IndexedImage& image, std::string& error) {
  if (image.palette.empty() || image.palette.size() > 256 || image.width <= 0 ||
      image.height <= 0) {
    error = "cannot write " + path + ": no picture to write";
    return false;
  }
  png_color palette[256];
  for (size_t i = 0; i < image.palette.size(); ++i)
    palette[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b};
  // The picture takes the place of a file of that name, never of a device, a link or a
  // folder: the rename would put it there in place of the node itself.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "cannot write " + path + ": it is " +
            (S_ISDIR(st.st_mode)   ? "a folder"
             : S_ISLNK(st.st_mode) ? "a link"
                                   : "no plain file");
    return false;
  }
  // Beside the file, so that the rename stays on one file system.
  std::string part = path + ".part" + std::to_string(getpid());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(part.c_str());
    return false;
  }
  std::string png_error;
  bool written = write_png(file, &image, palette, int(image.palette.size()), &png_error);
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  int saved_errno = errno;
  bool closed = std::fclose(file) == 0;
  if (!closed && flushed) saved_errno = errno;
  if (written && flushed && closed && std::rename(part.c_str(), path.c_str()) == 0) return true;
  if (written && flushed && closed) saved_errno = errno;
  error = "cannot write " + path + ": " + (written ? std::strerror(saved_errno) : png_error);
  ::unlink(part.c_str());
  return false;
}

#else

bool png_support() {
  return false;
}

bool save_indexed_png(const std::string& path, const IndexedImage&, std::string& error) {
  error = "cannot write " + path + ": this build has no PNG support (libpng was not found)";
  return false;
}

#endif

}  // namespace dubrec
