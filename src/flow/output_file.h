// Opening the files a run writes. An ordinary user's open is fopen(name, "wb"), as it has
// always been. Root can write anywhere, so a name in a folder that others can write to
// must not lead it elsewhere: as root no symbolic link is followed, a file that was not
// there is created only if it still is not, and under sudo a file the run creates belongs
// to the user who called sudo.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>

namespace dubrec {

// Who the run writes files for.
struct FileWriter {
  bool root = false;               // effective user id 0
  std::optional<uid_t> sudo_user;  // SUDO_UID, when root
  std::optional<gid_t> sudo_group;
};

// This process: its effective user id, and SUDO_UID and SUDO_GID when they are decimal ids.
FileWriter this_file_writer();

// As root, ends the run (fail, exit code 2) when `name` is a symbolic link, before any
// question about it is asked.
void refuse_link_as_root(const char* name, const FileWriter& writer);

// Opens `name` for writing from its start, creating it when needed; nullptr when it cannot
// be opened. `may_exist` false: the file was not there at the check. As root a symbolic
// link, or a file that appeared since the check, ends the run (fail, exit code 2) with
// nothing written.
std::FILE* open_for_writing(const char* name, bool may_exist, const FileWriter& writer);

}  // namespace dubrec
