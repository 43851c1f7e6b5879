/*
 * Runs test code or programs with the rights of an ordinary user, starting from root. Code runs in
 * a forked child that changes its user and capabilities and sends its verdict back through a pipe,
 * so the test process keeps its own rights. Programs are instead wrapped in a setpriv command
 * line, or copied and given file capabilities with setcap.
 */
#include "support/ordinary_user.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "hw/linux/capabilities.h"
#include "support/process.h"

namespace dubrec::test {
namespace {

constexpr uid_t kNobody = 65534;

// Groups are changed before the user, because leaving uid 0 clears the effective capabilities that
// setgroups and setresgid need. The permitted ones remain, and capset below raises the chosen ones
// from them. The change cannot be undone, so this belongs in a child process.
bool become(const OrdinaryUser& user, const std::vector<int>& capabilities) {
  // The permitted set survives the change of user only with keep-caps; the rest is
  // cut to what the test gives below.
  if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(0, nullptr) != 0 ||
      setresgid(user.gid, user.gid, user.gid) != 0 || setresuid(user.uid, user.uid, user.uid) != 0)
    return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  // Each set is spread over 32-bit words: capability 23 is bit 23 of word 0, capability 38 is bit
  // 6 of word 1. Whatever is not listed stays zero and is dropped.
  for (int c : capabilities) {
    data[c / 32].effective |= 1u << (c % 32);
    data[c / 32].permitted |= 1u << (c % 32);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

OrdinaryUser ordinary_user() {
  if (const passwd* pw = getpwnam("nobody")) return {pw->pw_uid, pw->pw_gid};
  return {kNobody, kNobody};
}

std::string ordinary_user_missing() {
  if (geteuid() != 0) return "staging an ordinary user with chosen capabilities takes root";
  if (find_program("setpriv").empty())
    return "setpriv is not installed (Debian package util-linux)";
  return "";
}

std::vector<std::string> as_ordinary_user(const OrdinaryUser& user,
                                          const std::vector<std::string>& ambient,
                                          const std::vector<std::string>& argv) {
  // find_program gives an empty string without setpriv, so ask ordinary_user_missing first.
  std::vector<std::string> command{find_program("setpriv"), "--reuid=" + std::to_string(user.uid),
                                   "--regid=" + std::to_string(user.gid), "--clear-groups"};
  // {"sys_nice", "sys_rawio"} becomes "+sys_nice,+sys_rawio".
  if (!ambient.empty()) {
    std::string list;
    for (const std::string& c : ambient)
      list += (list.empty() ? "+" : ",+") + c;
    // An ambient capability must be inheritable too.
    command.push_back("--inh-caps=" + list);
    command.push_back("--ambient-caps=" + list);
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string in_child_as_user(const OrdinaryUser& user, const std::vector<int>& capabilities,
                             const std::function<std::string()>& body) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(report[0]);
    std::string text = become(user, capabilities) ? body() : "could not become the user";
    write_all(report[1], text);
    // Leaves without exit handlers or destructors, which belong to the test process this child was
    // copied from.
    _exit(0);
  }
  // While the parent held this end open, the read loop below would never see the end of the
  // report.
  close(report[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Reading comes before waitpid, since a report larger than the pipe's buffer would otherwise
  // block the child for good.
  while ((n = read(report[0], buf, sizeof buf)) > 0)
    text.append(buf, size_t(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status))
    return text + "child ended by signal " + std::to_string(WTERMSIG(status));
  return text;
}

std::string copy_with_capabilities(const std::string& program, const std::string& folder,
                                   std::string& why) {
  std::string setcap = find_program("setcap");
  if (setcap.empty()) {
    why = "setcap is not installed (Debian package libcap2-bin)";
    return "";
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The umask may have cut the mode given at creation, and the other user must be able to enter
  // the folder.
  chmod(folder.c_str(), 0755);
  std::string copy = folder + "/dubrec";
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    why = "cannot copy " + program + ": " + ec.message();
    return "";
  }
  ProcessResult r = run_process({setcap, kProgramCapabilities, copy});
  if (r.exit_code != 0) {
    why = "setcap refused in " + folder + " (extended attributes?): " + r.err;
    return "";
  }
  return copy;
}

}  // namespace dubrec::test
