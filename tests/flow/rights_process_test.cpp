// The real dubrec and its rights, as processes: as an ordinary user whose copy of the program
// carries the capabilities (or not), and as root under sudo without a window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
  std::string set_up;
  bool hint;  // the hint names the setcap command
};
void PrintTo(const DryRunCase& c, std::ostream* os) {
  *os << c.name;
}

class DryRunOfAUser : public testing::TestWithParam<DryRunCase> {};

// The dry run opens the real timing window and says what it got. The user's locked-memory
// limit is far below the buffer, so only CAP_IPC_LOCK locks it; nice -20 takes CAP_SYS_NICE.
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
  EXPECT_NE(r.out.find(c.set_up), std::string::npos) << r.out;
  std::string hint = "give dubrec its capabilities (" + setcap_command(program) + ")";
  EXPECT_EQ(r.out.find(hint) != std::string::npos, c.hint) << r.out;
  EXPECT_NE(r.out.find("cpu_dma_latency needs root"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DryRunOfAUser,
    testing::Values(DryRunCase{"with_capabilities", true,
                               ", nice -20, capture buffer locked, cpu_dma_latency not held.\n",
                               false},
                    DryRunCase{"without", false,
                               ", normal priority, capture buffer not locked, cpu_dma_latency "
                               "not held.\n",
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
  ProcessResult r = run_process_for({DUBREC_BIN}, o, std::chrono::seconds(60));
  EXPECT_EQ(r.exit_code, 1);
  std::string notice;
#ifdef DUBREC_HAVE_SDL
  if (!c.why.empty())
    notice = "The alignment graph is not shown: " + c.why + ". Give dubrec its capabilities (" +
             setcap_command(this_dubrec()) + ") and run it as yourself.\n";
#endif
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

}  // namespace
}  // namespace dubrec::test
