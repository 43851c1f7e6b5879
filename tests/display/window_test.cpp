// The window presenter under a virtual X server: what the window shows, and its keys.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/units.h"
#include "display/palette.h"
#include "display/png_image.h"
#include "display/xwd_image.h"
#include "support/process.h"
#include "support/virtual_display.h"

namespace dubrec {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::next_line_is;

const std::string kTitle = "dubrec display driver";

using Tools = test::XTools;

// Why the test cannot run here, or empty.
std::string missing_prerequisite(Tools& tools) {
#if !defined(DUBREC_HAVE_SDL)
  return "built without SDL2: there is no window presenter";
#elif !defined(DUBREC_HAVE_PNG)
  return "built without libpng: the driver cannot save the screen to compare with";
#endif
  return test::find_x_tools(tools);
}

struct WindowSearch {
  std::vector<std::string> ids;
  std::string diagnosis;  // what xdotool said, for a failure message
};

// A short X client run to its end (killed after `timeout`).
test::ProcessResult run_command(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env,
                                std::chrono::milliseconds timeout) {
  test::ProcessOptions options;
  options.env = env;
  return test::run_process_for(argv, options, timeout);
}

WindowSearch find_windows(const Tools& tools, const std::vector<std::string>& env) {
  test::ProcessResult r =
      run_command({tools.xdotool, "search", "--name", "^" + kTitle + "$"}, env, 5s);
  WindowSearch found;
  found.diagnosis =
      "xdotool search: exit " +
      (r.signal ? "signal " + std::to_string(r.signal) : std::to_string(r.exit_code)) +
      ", output \"" + r.out + "\", errors \"" + r.err + "\"";
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end > start) found.ids.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  return found;
}

// The id of the driver's window, or empty with the last search's output in `diagnosis`.
std::string wait_for_window(const Tools& tools, const std::vector<std::string>& env,
                            std::string& diagnosis) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    WindowSearch found = find_windows(tools, env);
    diagnosis = found.diagnosis;
    if (!found.ids.empty()) return found.ids.front();
    usleep(50000);
  }
  return {};
}

// Compares the window with the screen the driver saved; retries while the window may
// still show an older frame. Returns the last difference, or empty when they match.
std::string window_differs_from(const Tools& tools, const std::vector<std::string>& env,
                                const std::string& window, const std::string& png_path,
                                const std::string& dump_path) {
  test::PngImage screen;
  std::string error;
  if (!test::read_indexed_png(png_path, screen, error)) return error;
  std::string difference = "no screenshot taken";
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    test::ProcessResult r =
        run_command({tools.xwd, "-silent", "-id", window, "-out", dump_path}, env, 5s);
    test::XwdImage shot;
    if (r.exit_code != 0) {
      difference = "xwd failed: " + r.err;
    } else if (!test::parse_xwd(test::read_file(dump_path), shot, error)) {
      difference = error;
    } else if (shot.width != uint32_t(kScreenWidth) || shot.height != uint32_t(kScreenHeight)) {
      difference = "window is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
    } else {
      difference.clear();
      for (size_t i = 0; i < shot.pixels.size() && difference.empty(); ++i) {
        const Rgb& want = screen.palette.at(screen.pixels[i]);
        const Rgb& got = shot.pixels[i];
        if (!(want == got))
          difference = "pixel x " + std::to_string(i % kScreenWidth) + " y " +
                       std::to_string(i / kScreenWidth) + ": window " + std::to_string(got.r) +
                       "," + std::to_string(got.g) + "," + std::to_string(got.b) + ", screen " +
                       std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                       std::to_string(want.b);
      }
      if (difference.empty()) return {};
    }
    usleep(50000);
  }
  return difference;
}

// xdotool sends the press, then the release. When the press ends the program, the window
// may be gone before the release: then xdotool's failure says nothing about the press.
enum class AfterPress { window_stays, window_may_close };

void press_key(const Tools& tools, const std::vector<std::string>& env, const std::string& window,
               const std::string& key, AfterPress after = AfterPress::window_stays) {
  test::ProcessResult r = run_command({tools.xdotool, "key", "--window", window, key}, env, 5s);
  ASSERT_EQ(r.signal, 0) << "xdotool did not finish";
  if (after == AfterPress::window_stays) {
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
}

TEST(WindowPresenter, ShowsTheScreenLiveTakesKeysAndClosesWhenTheProgramReturns) {
  Tools tools;
  std::string missing = missing_prerequisite(tools);
  if (!missing.empty()) GTEST_SKIP() << missing;

  // -displayfd: the server picks a free display number itself and writes it to our pipe.
  // -noreset: a bare server resets when its last client leaves and refuses connections
  // meanwhile; the xdotool and xwd calls come and go between the driver's own.
  ChildProcess xvfb({tools.xvfb, "-displayfd", "1", "-noreset", "-screen", "0", "800x600x24",
                     "-nolisten", "tcp"});
  std::optional<std::string> display = xvfb.read_line(20s);
  ASSERT_TRUE(display.has_value()) << "Xvfb did not start: " << xvfb.err();
  const std::vector<std::string> env = {"DISPLAY=:" + *display, "WAYLAND_DISPLAY="};

  test::TempDir dir;
  test::ProcessOptions driver_options;
  driver_options.env = env;
  driver_options.input = "";  // open: the driver's standard input ends with the test
  ChildProcess driver({DISPLAY_DRIVER_BIN, "window", dir.path(), "5"}, driver_options);
  ASSERT_TRUE(next_line_is(driver, "window available yes"));
  ASSERT_TRUE(next_line_is(driver, "ready 1"));
  std::string diagnosis;
  std::string window = wait_for_window(tools, env, diagnosis);
  ASSERT_FALSE(window.empty()) << "no window named \"" << kTitle << "\" on :" << *display << "; "
                               << diagnosis << "; Xvfb: " << xvfb.err();
  EXPECT_EQ(window_differs_from(tools, env, window, dir.file("screen1.png"), dir.file("1.xwd")),
            "");

  press_key(tools, env, window, "x");
  ASSERT_TRUE(next_line_is(driver, "key 120"));
  ASSERT_TRUE(next_line_is(driver, "ready 2"));  // no status echo while the window shows the texts
  EXPECT_EQ(window_differs_from(tools, env, window, dir.file("screen2.png"), dir.file("2.xwd")), "")
      << "the window follows the screen while the program runs";

  press_key(tools, env, window, "Return", AfterPress::window_may_close);
  ASSERT_TRUE(next_line_is(driver, "key 13"));
  ASSERT_TRUE(next_line_is(driver, "returned 5"));
  WindowSearch after = find_windows(tools, env);
  EXPECT_TRUE(after.ids.empty()) << "the window is closed once the program returned; "
                                 << after.diagnosis;
  driver.close_input();
  EXPECT_EQ(driver.wait(10s).exit_code, 5) << driver.err();
}

}  // namespace
}  // namespace dubrec
