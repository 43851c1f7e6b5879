// Where the screen is seen: chosen once at start-up, around the whole program.
//
// window:   an SDL2 window owned by the calling (main) thread. The program runs on a second
//           thread; the main thread opens the window when GrSetMode sets the mode (so the
//           console dialogue comes first), shows the screen live at 50 frames per second,
//           hands key presses to GrKeyRead and closes the window when the program returns.
//           Only the main thread ever calls SDL: the capture never waits on it.
// headless: no picture; the program runs on the calling thread. The status texts that
//           showmsg draws also go to the console through the status echo, and GrKeyRead
//           reads one key from a terminal on standard input (none when it is not one).
#pragma once

#include <functional>
#include <string>

namespace dubrec {

enum class PresenterKind { headless, window };

struct PresenterConfig {
  PresenterKind kind = PresenterKind::headless;
  std::string window_title = "dubrec";
};

// True when the program was built with SDL2, so that it can show a window at all.
bool window_built_in();

// True when SDL2 is built in, DISPLAY or WAYLAND_DISPLAY is set and SDL's video system
// starts with a driver that shows windows. Call it from the main thread. A true answer keeps
// SDL's video system (and its display connection) running for the window, until
// run_with_presenter ends.
bool window_available();

// window when window_available(), else headless.
PresenterKind choose_presenter();

// Runs `program` under the chosen presenter and returns its exit code. A window kind
// without a usable window runs headless. An exception of `program` passes through, after
// the window has been closed.
int run_with_presenter(const PresenterConfig& config, const std::function<int()>& program);

// True while a window shows the screen.
bool window_shown();

// Receives each status text as one line, ending in '\n', when no window shows it. The
// program installs one that writes to the console; nullptr: none.
void set_status_echo(void (*echo)(const char* line));

// Replaces every other key source of GrKeyRead (the simulator's user presses keys this
// way); an empty function puts the normal sources back. Key codes: the character for
// character keys (Enter 13, Escape 27), 0x100 + the SDL scancode for other window keys,
// 27 when the window is closed, 0 when there is no terminal to read from.
void set_key_reader(std::function<int()> reader);

// Replaces every other source of GrKeyPressed, as set_key_reader does for GrKeyRead; an
// empty function puts the normal sources back.
void set_key_poll(std::function<bool()> poll);

// While it lives, a key press can be seen with GrKeyPressed before it is read: a terminal on
// standard input takes single keys, without echo. Keys pressed before it are dropped.
class KeyWaitScope {
 public:
  KeyWaitScope();
  ~KeyWaitScope();
  KeyWaitScope(const KeyWaitScope&) = delete;
  KeyWaitScope& operator=(const KeyWaitScope&) = delete;
};

// Writes the screen as it stands as a 640x480 4-bit indexed PNG with the 16-colour palette.
// False with a reason in `error` when it cannot (also when built without libpng).
bool save_screen_png(const std::string& path, std::string& error);

}  // namespace dubrec
