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
#include "display/png_rows.h"
#endif

namespace dubrec {

#ifdef DUBREC_HAVE_PNG
bool png_support() {
  return true;
}

bool save_indexed_png(const std::string& path, const IndexedImage& image, std::string& error) {
  if (image.palette.empty() || image.palette.size() > 256 || image.width <= 0 ||
      image.height <= 0) {
    error = "cannot write " + path + ": no picture to write";
    return false;
  }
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
  bool written = write_indexed_png(file, image.width, image.height, 8, image.palette,
                                   image.pixels.data(), size_t(image.width), png_error);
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
