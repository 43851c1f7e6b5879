// Test driver: runs a small program under a presenter the way dubrec's main does, so that
// a test can watch the window from outside.
//
//   display_driver window|headless OUTPUT_FOLDER EXIT_CODE
//
// The program sets the mode, draws a picture with all 16 colours, saves the screen as
// OUTPUT_FOLDER/screen1.png and says "ready 1"; waits for a key ("key N"); draws the key
// prompt, saves screen2.png, says "ready 2"; waits for a key again and returns EXIT_CODE.
// Once the presenter is done it says "returned N" and reads one line of standard input
// (or its end) before it exits, so a test can look at the screen after the window closed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/units.h"
#include "display/alignment.h"
#include "display/graphics.h"
#include "display/presenter.h"

namespace {

using namespace dubrec;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void echo_status(const char* line) {
  std::printf("status: %s", line);
  std::fflush(stdout);
}

void draw_picture() {
  for (int c = 0; c < kScreenColors; ++c)
    for (int y = 380; y < kScreenHeight; ++y)
      GrHLineNC(c * 40, c * 40 + 37, y, c);
  for (int x = 0; x < kGraphWidth; ++x)
    GrPlot(x, (x * 7) % 370, kColorGreen);
}

void save(const std::string& folder, const char* name) {
#ifdef DUBREC_HAVE_PNG
  std::string error;
  if (!save_screen_png(folder + "/" + name, error)) say("png error: " + error);
#else
  (void)folder;
  (void)name;
#endif
}

int program(const std::string& folder, int exit_code) {
  start_display();
  draw_picture();
  save(folder, "screen1.png");
  say("ready 1");
  say("key " + std::to_string(GrKeyRead()));
  showmsg("Press any key", kTextColumn, kPressKeyTextY);
  save(folder, "screen2.png");
  say("ready 2");
  say("key " + std::to_string(GrKeyRead()));
  return exit_code;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// SDL's video start opens a D-Bus connection that libdbus keeps until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "headless") != 0)) {
    std::fprintf(stderr, "usage: display_driver window|headless OUTPUT_FOLDER EXIT_CODE\n");
    return 64;
  }
  PresenterConfig config;
  config.kind =
      std::strcmp(argv[1], "window") == 0 ? PresenterKind::window : PresenterKind::headless;
  config.window_title = "dubrec display driver";
  std::string folder = argv[2];
  int exit_code = std::atoi(argv[3]);
  set_status_echo(echo_status);

  say(std::string("window available ") + (window_available() ? "yes" : "no"));
  int code = run_with_presenter(config, [&] { return program(folder, exit_code); });
  say("returned " + std::to_string(code));
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) line[0] = '\0';
  return code;
}
