// The real dubrec and its rights, as processes: as an ordinary user whose copy of the program
// carries the capabilities (or not), and as root under sudo without a window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "display/presenter.h"
#include "faults/fault_rig.h"
#include "flow/options.h"
#include "hw/linux/capabilities.h"
#include "support/ordinary_user.h"
#include "support/process.h"

namespace dubrec::test {
namespace {

std::string this_dubrec() {
  return std::filesystem::canonical(DUBREC_BIN).string();
}

// A copy of dubrec that carries the capabilities, in `dir` or, where its file system keeps
// no extended attributes, beside the build.
class CopyWithCapabilities {
 public:
  explicit CopyWithCapabilities(const TempDir& dir) {
    path_ = copy_with_capabilities(DUBREC_BIN, dir.path(), why_);
    if (!path_.empty()) return;
    fallback_ = std::filesystem::path(DUBREC_BIN).parent_path().string() + "/caps-test-" +
                std::to_string(getpid());
    std::string first = why_;
    path_ = copy_with_capabilities(DUBREC_BIN, fallback_, why_);
    if (path_.empty()) why_ = first + "; " + why_;
  }
  ~CopyWithCapabilities() {
    std::error_code ec;
    if (!fallback_.empty()) std::filesystem::remove_all(fallback_, ec);
  }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_, why_, fallback_;
};

struct DryRunCase {
  const char* name;
  bool capabilities;  // the copy carries them
  // In the set-up line: the priority (at nice -20 until another task wants the CPU, then
  // SCHED_FIFO: each phrase names it where it was ready), then the rest.
  std::string priority;
  std::string set_up;
  bool hint;  // the hint names the setcap command
};
void PrintTo(const DryRunCase& c, std::ostream* os) {
  *os << c.name;
}

class DryRunOfAUser : public testing::TestWithParam<DryRunCase> {};

// The dry run opens the real timing window and says what it got. The user's locked-memory
// limit is far below the buffer, so only CAP_IPC_LOCK locks it; SCHED_FIFO takes CAP_SYS_NICE.
TEST_P(DryRunOfAUser, GetsTheWindowThroughTheProgramFilesCapabilitiesAlone) {
  const DryRunCase& c = GetParam();
  std::string missing = ordinary_user_missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  std::string program;
  std::unique_ptr<CopyWithCapabilities> copy;
  if (c.capabilities) {
    copy = std::make_unique<CopyWithCapabilities>(dir);
    if (copy->path().empty()) GTEST_SKIP() << copy->why();
    program = copy->path();
  } else {
    program = dir.file("dubrec");
    std::filesystem::copy_file(DUBREC_BIN, program);
  }
  ProcessOptions o;
  o.cwd = dir.path();
  o.env = {"DISPLAY=", "WAYLAND_DISPLAY="};
  o.shell_prefix = "ulimit -l 64;";
  ProcessResult r =
      run_process_for(as_ordinary_user(ordinary_user(), {}, {program, "-d", "1", "x"}), o,
                      std::chrono::seconds(60));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  size_t line = r.out.find("Timing set-up:");
  ASSERT_NE(line, std::string::npos) << r.out;
  std::string set_up = r.out.substr(line, r.out.find('\n', line) + 1 - line);
  EXPECT_NE(set_up.find(c.priority), std::string::npos) << set_up;
  EXPECT_NE(set_up.find(c.set_up), std::string::npos) << set_up;
  std::string hint = "give dubrec its capabilities (" + setcap_command(program) + ")";
  EXPECT_EQ(r.out.find(hint) != std::string::npos, c.hint) << r.out;
  EXPECT_NE(r.out.find("cpu_dma_latency needs root"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DryRunOfAUser,
    testing::Values(DryRunCase{"with_capabilities", true, "SCHED_FIFO, giving way between edges",
                               ", capture buffer locked, cpu_dma_latency not held.\n", false},
                    // AddressSanitizer's mlock does nothing and reports success.
                    DryRunCase{"without", false, ", normal priority,",
                               kAddressSanitizerBuild
                                   ? ", normal priority, capture buffer locked, cpu_dma_latency "
                                     "not held.\n"
                                   : ", normal priority, capture buffer not locked, "
                                     "cpu_dma_latency not held.\n",
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoticeCase {
  const char* name;
  std::vector<std::string> env;
  std::string why;  // in the notice; "" for none
};
void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowUnderSudo : public testing::TestWithParam<NoticeCase> {};

// Without arguments dubrec ends with its usage at once, on any PC; the notice comes first.
TEST_P(WindowUnderSudo, MissingIsExplainedInOneLine) {
  const NoticeCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "the notice is for root under sudo";
  TempDir dir;
  ProcessOptions o;
  o.cwd = dir.path();
  o.env = c.env;
  // In a sanitizer build: SDL's try at a display leaves a D-Bus connection that libdbus keeps
  // until the process ends.
  write_file(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  o.env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + dir.file("lsan.supp"));
  ProcessResult r = run_process_for({DUBREC_BIN}, o, std::chrono::seconds(60));
  EXPECT_EQ(r.exit_code, 1);
  // A build without the window has no graph to miss.
  std::string notice;
  if (window_built_in() && !c.why.empty())
    notice = "The alignment graph is not shown: " + c.why + ". Give dubrec its capabilities (" +
             setcap_command(this_dubrec()) + ") and run it as yourself.\n";
  EXPECT_EQ(r.err, notice + usage_text());
}

INSTANTIATE_TEST_SUITE_P(
    Environments, WindowUnderSudo,
    testing::Values(
        NoticeCase{"sudo_without_a_display",
                   {"SUDO_UID=1000", "SUDO_GID=1000", "DISPLAY=", "WAYLAND_DISPLAY="},
                   "sudo passed no DISPLAY or WAYLAND_DISPLAY on to dubrec"},
        // No X server answers there; only X11 is tried, so SDL has nothing to say of Wayland.
        NoticeCase{"sudo_with_a_display_that_refuses",
                   {"SUDO_UID=1000", "DISPLAY=:93", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"},
                   "as root under sudo, dubrec cannot open a window on the display :93"},
        NoticeCase{"root_without_sudo", {"SUDO_UID=", "DISPLAY=", "WAYLAND_DISPLAY="}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The capability names of a setcap or getcap text ("cap_a,cap_b+ep", "path cap_b,cap_a=ep"),
// sorted, with the flags after them.
std::string capability_set(std::string text) {
  if (size_t space = text.rfind(' '); space != std::string::npos) text = text.substr(space + 1);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  size_t op = text.find_first_of("+=");
  if (op == std::string::npos) return "none: " + text;
  std::vector<std::string> names;
  std::istringstream in(text.substr(0, op));
  for (std::string name; std::getline(in, name, ',');)
    names.push_back(name);
  std::sort(names.begin(), names.end());
  std::string set;
  for (const std::string& name : names)
    set += name + ",";
  return set + " " + text.substr(op + 1);
}

ProcessResult make_install_caps(const std::string& destdir, const std::string& prefix) {
  ProcessOptions o;
  // Not the jobserver of a make that runs the tests.
  o.env = {"MAKEFLAGS=", "MAKELEVEL="};
  return run_process({find_program("make"), "-s", "-C", DUBREC_SOURCE_DIR, "install-caps",
                      "DESTDIR=" + destdir, "PREFIX=" + prefix},
                     o);
}

TEST(InstallCaps, GivesTheInstalledProgramItsCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "setcap takes root";
  for (const char* tool : {"make", "setcap", "getcap"})
    if (find_program(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  TempDir dir;
  std::filesystem::create_directories(dir.file("usr/bin"));
  std::filesystem::copy_file(DUBREC_BIN, dir.file("usr/bin/dubrec"));
  ProcessResult r = make_install_caps(dir.path(), "/usr");
  if (r.exit_code != 0 && r.err.find("extended attributes") != std::string::npos)
    GTEST_SKIP() << "no extended attributes in " << dir.path();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ProcessResult get = run_process({find_program("getcap"), dir.file("usr/bin/dubrec")});
  EXPECT_EQ(capability_set(get.out), capability_set(kProgramCapabilities)) << get.out;
  EXPECT_EQ(capability_set(kProgramCapabilities), "cap_ipc_lock,cap_sys_nice,cap_sys_rawio, ep");
}

TEST(InstallCaps, SaysWhenTheProgramIsNotInstalled) {
  if (find_program("make").empty()) GTEST_SKIP() << "make is not installed";
  TempDir dir;
  ProcessResult r = make_install_caps(dir.path(), "/opt/dubrec");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find(dir.path() +
                       "/opt/dubrec/bin/dubrec is not there: run make install first, with the "
                       "same PREFIX and DESTDIR.\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

}  // namespace
}  // namespace dubrec::test
