// The headless presenter, run as a process: status lines on standard output and the key
// wait on a terminal, a pipe, or the installed key reader.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "display/presenter.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"

namespace dubrec {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::next_line_is;
using test::PseudoTerminal;

// With both set to empty the driver is expected to find no display, even when the tests run on a
// desktop.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};

TEST(HeadlessPresenter, WithoutATerminalEchoesStatusLinesAndDoesNotWaitForKeys) {
  test::TempDir dir;
  test::ProcessOptions options;
  options.env = kNoDisplay;
  test::ProcessResult r =
      test::run_process({DISPLAY_DRIVER_BIN, "headless", dir.path(), "3"}, options);
  // The 3 goes in as an argument, comes back through the presenter, and must show both here and in
  // the "returned 3" line.
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out,
            "window available no\n"
            "status: Tape now running, recording...\n"
            "ready 1\n"
            "key 0\n"
            "status: Press any key\n"
            "ready 2\n"
            "key 0\n"
            "returned 3\n");
  EXPECT_EQ(r.err, "");
}

TEST(HeadlessPresenter, OnATerminalEachKeyWaitTakesOneKeyInRawModeAndRestoresTheTerminal) {
  PseudoTerminal tty;
  ASSERT_TRUE(tty.ok()) << "no pseudo-terminal";
  // Taken before the driver starts, for the comparison at the end. Line mode must be on at first,
  // or the switch to raw mode would prove nothing.
  const tcflag_t before = tty.local_modes();
  ASSERT_TRUE(before & ICANON);
  test::TempDir dir;
  test::ProcessOptions options;
  options.env = kNoDisplay;
  options.stdin_fd = tty.slave();
  ChildProcess driver({DISPLAY_DRIVER_BIN, "headless", dir.path(), "0"}, options);

  ASSERT_TRUE(next_line_is(driver, "window available no"));
  ASSERT_TRUE(next_line_is(driver, "status: Tape now running, recording..."));
  ASSERT_TRUE(next_line_is(driver, "ready 1"));
  // Typing has to wait for this: in line mode the terminal would hold back the x until Enter.
  ASSERT_TRUE(tty.becomes_raw()) << "the key wait did not switch the terminal to raw mode";
  tty.type("x");  // no Enter: only a raw terminal hands it over
  ASSERT_TRUE(next_line_is(driver, "key 120"));
  ASSERT_TRUE(next_line_is(driver, "status: Press any key"));
  ASSERT_TRUE(next_line_is(driver, "ready 2"));
  // The terminal is checked anew for the second key. In its usual modes it would take byte 3 as
  // the interrupt character instead of handing it to the reader.
  ASSERT_TRUE(tty.becomes_raw());
  tty.type("\x03");  // Ctrl-C is a key here, not a signal
  ASSERT_TRUE(next_line_is(driver, "key 3"));
  ASSERT_TRUE(next_line_is(driver, "returned 0"));
  // The driver has said "returned 0" and now waits for a line of input, so the modes are compared
  // while it is still running.
  EXPECT_EQ(tty.local_modes(), before) << "terminal modes not restored";
  // Ends the driver's last wait; it reads a whole line there, so a newline is needed.
  tty.type("\n");
  EXPECT_EQ(driver.wait(10s).exit_code, 0) << driver.err();
}

TEST(KeyReader, ReplacesEveryOtherKeySourceUntilRemoved) {
  int presses = 0;
  // The reader holds a reference to the local counter, so it must be removed before the test
  // returns.
  set_key_reader([&] { return 'a' + presses++; });
  EXPECT_EQ(GrKeyRead(), 'a');
  EXPECT_EQ(GrKeyRead(), 'b');
  set_key_reader({});
  // With a terminal on standard input GrKeyRead would wait for a real key and stall the run, so
  // the check is made only without one.
  if (!isatty(STDIN_FILENO)) {
    EXPECT_EQ(GrKeyRead(), 0) << "no terminal: no wait, no key";
  }
  EXPECT_EQ(presses, 2);
}

TEST(PresenterChoice, NoDisplayMeansHeadless) {
  // Copied into strings because the pointers from getenv need not survive the unsetenv calls
  // below.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(window_available());
  EXPECT_EQ(choose_presenter(), PresenterKind::headless);
  int ran = 0;
  PresenterConfig window;
  window.kind = PresenterKind::window;
  // The first run gives 1 + 6 = 7; a second run would give 8, so the result also shows that the
  // program ran once.
  EXPECT_EQ(run_with_presenter(window, [&] { return ++ran + 6; }), 7)
      << "a window kind without a display runs headless";
  EXPECT_EQ(ran, 1);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

}  // namespace
}  // namespace dubrec
