#include "flow/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/exit_error.h"
#include "hw/console.h"

namespace dubrec {
namespace {

constexpr int kWriteNoLink = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0666;  // as fopen creates files; the umask applies

// A decimal user or group id as sudo writes it, or nothing.
template <typename Id>
std::optional<Id> id_from_environment(const char* variable) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return std::nullopt;
  const char* end = text + std::strlen(text);
  unsigned long long value = 0;
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value >= std::numeric_limits<Id>::max())
    return std::nullopt;
  return Id(value);
}

bool is_link(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

[[noreturn]] void refuse_link(const char* name) {
  fail(kExitOutputFile,
       format("Output file %s is a symbolic link: running as root, dubrec follows none!\n", name));
}

// Gives a file the run created to the user who called sudo. A refusal costs only the owner.
void hand_over(int fd, const char* name, const FileWriter& writer) {
  if (!writer.sudo_user) return;
  gid_t group = writer.sudo_group ? *writer.sudo_group : gid_t(-1);
  if (fchown(fd, *writer.sudo_user, group) != 0)
    console_err(format("Couldn't give %s to user %u: %s; it belongs to root.\n", name,
                       unsigned(*writer.sudo_user), std::strerror(errno)));
}

// A name that may exist is opened as it is, never through a link; one that did not (or is
// gone by now) is created, and the open fails if anything stands there by then.
int open_as_root(const char* name, bool may_exist, const FileWriter& writer) {
  if (may_exist) {
    int fd = ::open(name, kWriteNoLink | O_TRUNC);
    if (fd >= 0 || errno != ENOENT) {
      if (fd < 0 && errno == ELOOP) refuse_link(name);
      return fd;
    }
  }
  int fd = ::open(name, kWriteNoLink | O_CREAT | O_EXCL, kNewFileMode);
  if (fd < 0 && errno == EEXIST) {
    if (is_link(name)) refuse_link(name);
    fail(kExitOutputFile,
         format("Output file %s appeared after the check: running as root, dubrec leaves it!\n",
                name));
  }
  if (fd >= 0) hand_over(fd, name, writer);
  return fd;
}

}  // namespace

FileWriter this_file_writer() {
  FileWriter writer;
  writer.root = geteuid() == 0;
  if (writer.root) {
    writer.sudo_user = id_from_environment<uid_t>("SUDO_UID");
    writer.sudo_group = id_from_environment<gid_t>("SUDO_GID");
  }
  return writer;
}

void refuse_link_as_root(const char* name, const FileWriter& writer) {
  if (writer.root && is_link(name)) refuse_link(name);
}

std::FILE* open_for_writing(const char* name, bool may_exist, const FileWriter& writer) {
  if (!writer.root) return std::fopen(name, "wb");
  int fd = open_as_root(name, may_exist, writer);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

}  // namespace dubrec
