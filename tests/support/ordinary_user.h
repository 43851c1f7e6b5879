// An ordinary user for the tests of rights. CI runs as root, whose rights would hide what a
// user without them gets: these helpers run code or programs as "nobody", holding only the
// capabilities a test gives.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace dubrec::test {

struct OrdinaryUser {
  uid_t uid;
  gid_t gid;
};

// "nobody", or 65534 where the system has no such user.
OrdinaryUser ordinary_user();

// Why an ordinary user cannot be staged here ("" when it can): it takes root, and setpriv
// for the processes.
std::string ordinary_user_missing();

// `argv` run through setpriv as `user`, without supplementary groups. `ambient` capabilities
// ("sys_nice", ...) are passed on through exec as ambient ones; file capabilities work as
// they would for the user.
std::vector<std::string> as_ordinary_user(const OrdinaryUser& user,
                                          const std::vector<std::string>& ambient,
                                          const std::vector<std::string>& argv);

// Runs `body` in a child process that has become `user` holding only `capabilities` (kernel
// numbers, effective and permitted), and returns what the body returned, or why the child
// ended otherwise. The body says "" when all was as expected.
std::string in_child_as_user(const OrdinaryUser& user, const std::vector<int>& capabilities,
                             const std::function<std::string()>& body);

// Copies `program` into `folder` (made for the copy, readable by everyone) and gives the
// copy the program file's capabilities with setcap. Returns the copy's path, or "" with the
// reason in `why` (no setcap, or no extended attributes there).
std::string copy_with_capabilities(const std::string& program, const std::string& folder,
                                   std::string& why);

}  // namespace dubrec::test
