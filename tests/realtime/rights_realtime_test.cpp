// The real dubrec recording in real time through the stand-in port, as an ordinary user: the
// window's SCHED_FIFO and the buffer lock come from the capabilities alone, and once the
// capture is over no thread of dubrec holds any, while the file is still to be finished.
// The capabilities come in as ambient ones: a program file that carries them runs in secure
// mode, where the loader takes no LD_PRELOAD from an arbitrary folder.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "faults/fault_rig.h"
#include "hw/console.h"
#include "realtime/standin_tapes.h"
#include "support/ordinary_user.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "tap/tap_reader.h"

namespace dubrec::realtime {
namespace {

using test::ProcessOptions;
using test::TempDir;

// A thread at SCHED_FIFO or at nice -20, and the memory locked, seen in /proc while the
// program runs.
struct Seen {
  bool fifo = false;
  bool nice_20 = false;
  uint64_t locked_kb = 0;
};

// Field `n` of a thread's stat, counted as the kernel does, after the name in parentheses.
std::optional<int> stat_field(const std::string& stat, int n) {
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= n && fields >> field; ++i)
    if (i == n) return std::atoi(field.c_str());
  return std::nullopt;
}
constexpr int kNiceField = 19;
constexpr int kPolicyField = 41;

// The value of a "Name:\tvalue" line of a status file, or "".
std::string status_value(const std::string& status, const std::string& name) {
  size_t at = status.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  size_t start = status.find_first_not_of(" \t", at + name.size() + 2);
  return status.substr(start, status.find('\n', start) - start);
}

void look(pid_t pid, Seen& seen) {
  std::error_code ec;
  std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
    std::string stat = test::read_file(task.path().string() + "/stat");
    auto nice = stat_field(stat, kNiceField);
    if (nice && *nice == -20) seen.nice_20 = true;
    auto policy = stat_field(stat, kPolicyField);
    if (policy && *policy == SCHED_FIFO) seen.fifo = true;
  }
  std::string locked = status_value(test::read_file(proc + "/status"), "VmLck");
  seen.locked_kb = std::max<uint64_t>(seen.locked_kb, std::strtoull(locked.c_str(), nullptr, 10));
}

// Threads of `pid` with any capability permitted or in effect.
int threads_holding_any(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string status = test::read_file(task.path().string() + "/status");
    for (const char* set : {"CapPrm", "CapEff", "CapInh", "CapAmb"})
      if (std::strtoull(status_value(status, set).c_str(), nullptr, 16) != 0) {
        ++n;
        break;
      }
  }
  return n;
}

struct UserCase {
  const char* name;
  std::vector<std::string> ambient;
  int passes;
  bool fifo;  // seen in the last pass
  bool locked;
};
void PrintTo(const UserCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordingOfAUser : public testing::TestWithParam<UserCase> {};

TEST_P(RecordingOfAUser, HasTheWindowOfItsCapabilitiesAndNoneAfterTheCapture) {
  const UserCase& c = GetParam();
  std::string missing = test::ordinary_user_missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  test::PseudoTerminal tty;
  ASSERT_TRUE(tty.ok()) << "no pseudo-terminal";
  const test::OrdinaryUser user = test::ordinary_user();
  TempDir dir;
  // The user writes the recording here, and runs copies of the program and the stand-in
  // wherever the build tree lies.
  ASSERT_EQ(chown(dir.path().c_str(), user.uid, user.gid), 0);
  std::filesystem::copy_file(DUBREC_BIN, dir.file("dubrec"));
  std::filesystem::copy_file(DUBREC_STANDIN_LIB, dir.file("standin.so"));
  TapeSignal tape = short_rom_tape();
  ASSERT_EQ(write_tap_v1(dir.file("short.tap"), tape), "");

  ProcessOptions o;
  o.cwd = dir.path();
  o.stdin_fd = tty.slave();
  // Far below the 4 MB buffer: only CAP_IPC_LOCK locks it.
  o.shell_prefix = "ulimit -l 64;";
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env = {"DISPLAY=",
           "WAYLAND_DISPLAY=",
           std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
               "verify_asan_link_order=0",
           "DUBREC_STANDIN_TAPE=" + dir.file("short.tap"),
           "DUBREC_STANDIN_CABLE=xe1541",
           "DUBREC_STANDIN_REACTION_MS=100",
           "DUBREC_STANDIN_LEAD_IN_MS=700",
           "DUBREC_STANDIN_TAIL_MS=200",
           "DUBREC_STANDIN_PASSES=" + std::to_string(c.passes)};
  // The stand-in goes into dubrec alone, not into the shell and setpriv before it.
  test::ChildProcess child(
      test::as_ordinary_user(user, c.ambient,
                             {test::find_program("env"), "LD_PRELOAD=" + dir.file("standin.so"),
                              dir.file("dubrec"), "-xe", "-p", std::to_string(c.passes), "rec"}),
      o);
  // The rights must last until the last pass is captured: only what shows after its prompt
  // counts.
  const std::string last_pass =
      c.passes > 1 ? format("for pass %d of %d!", c.passes, c.passes) : "Using port";
  Seen seen;
  bool at_key = child.read_until(
      [&] {
        if (child.out().find(last_pass) != std::string::npos) look(child.pid(), seen);
        return child.out().find("Press any key") != std::string::npos;
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(at_key) << child.out() << child.err();
  int holding = threads_holding_any(child.pid());
  ASSERT_TRUE(tty.becomes_raw());
  tty.type("x");
  test::ProcessResult r = child.wait(std::chrono::seconds(30));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // With the rights the capture runs at nice -20 where no other task wants its CPU, and at
  // SCHED_FIFO once one does; the set-up line says which was ready. Without them neither
  // can be had.
  EXPECT_EQ(seen.fifo || seen.nice_20, c.fifo);
  // The line comes where the passes leave pulses uncertain.
  size_t setup_at = r.out.rfind("Timing set-up:");
  if (setup_at != std::string::npos) {
    std::string setup = r.out.substr(setup_at);
    setup = setup.substr(0, setup.find('\n'));
    EXPECT_EQ(setup.find("SCHED_FIFO") != std::string::npos, c.fifo) << setup;
  }
  // AddressSanitizer's mlock does nothing: no memory shows as locked.
  EXPECT_EQ(seen.locked_kb >= 4096, c.locked) << seen.locked_kb << " kB locked";
  EXPECT_EQ(holding, 0) << "threads with capabilities at the key wait";
  struct stat st {};
  ASSERT_EQ(stat(dir.file("rec.TAP").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user.uid);
  // How many pulses a busy machine lets through is the stand-in's own test; here the file
  // only has to be whole, and the user's.
  TapReadResult recorded = read_tap_file(dir.file("rec.TAP"));
  ASSERT_TRUE(recorded.tap) << recorded.error;
  EXPECT_GT(recorded.tap->pulses.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Users, RecordingOfAUser,
                         testing::Values(UserCase{"with_the_capabilities",
                                                  {"sys_rawio", "sys_nice", "ipc_lock"},
                                                  1,
                                                  true,
                                                  !test::kAddressSanitizerBuild},
                                         UserCase{"two_passes_with_the_capabilities",
                                                  {"sys_rawio", "sys_nice", "ipc_lock"},
                                                  2,
                                                  true,
                                                  !test::kAddressSanitizerBuild},
                                         UserCase{"without", {}, 1, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::realtime
