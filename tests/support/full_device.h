// A name whose writes fail as on a full disk: /dev/full, staged where a test's output goes.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace dubrec::test {

// Root follows no symbolic link to its output, so for root the name is a device node of its
// own (character device 1, 7, as /dev/full); for anyone else a link to /dev/full. True when
// it could be made.
inline bool place_full_device(const std::string& path) {
  if (geteuid() == 0) return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  return symlink("/dev/full", path.c_str()) == 0;
}

// The name is still what place_full_device made of it.
inline bool is_full_device(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    char target[16] = {};
    return readlink(path.c_str(), target, sizeof target - 1) == 9 &&
           std::string(target) == "/dev/full";
  }
  return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7);
}

}  // namespace dubrec::test
