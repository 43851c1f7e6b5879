/*
 * Chooses between a window run and a headless one, and holds the hooks that the display layer asks
 * at run time: a status echo, replacement key sources and the active window. All four are
 * process-wide and start empty. The presenter_link functions turn an empty hook into a neutral
 * answer, false or an empty string, so a headless run passes through the same calls as a window
 * run.
 */
#include "display/presenter.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "display/graphics.h"
#include "display/presenter_link.h"
#include "display/sdl_window.h"

namespace dubrec {
namespace {

void (*status_echo)(const char*) = nullptr;
std::function<int()> key_reader;
std::function<bool()> key_poll;
presenter_link::ScreenWindow* active_window = nullptr;

#ifdef DUBREC_HAVE_SDL
bool display_named() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as not set.
  return (x11 && *x11) || (wayland && *wayland);
}
#endif

}  // namespace

bool window_built_in() {
#ifdef DUBREC_HAVE_SDL
  return true;
#else
  return false;
#endif
}

bool window_available() {
#ifdef DUBREC_HAVE_SDL
  // The environment is asked first, so SDL is not started when no display is named.
  return display_named() && sdl_video_starts();
#else
  return false;
#endif
}

PresenterKind choose_presenter() {
  return window_available() ? PresenterKind::window : PresenterKind::headless;
}

int run_with_presenter(const PresenterConfig& config, const std::function<int()>& program) {
#ifdef DUBREC_HAVE_SDL
  if (config.kind == PresenterKind::window && window_available())
    return run_in_sdl_window(config.window_title, program);
  // An earlier window_available() may have left SDL's video system running although this run is
  // headless; does nothing when it is not held.
  release_sdl_video();
#else
  (void)config;
#endif
  return program();
}

bool window_shown() {
  // A window can be active yet not open: it opens only when show_screen() asks for it.
  return active_window && active_window->is_open();
}

void set_status_echo(void (*echo)(const char*)) {
  status_echo = echo;
}

void set_key_reader(std::function<int()> reader) {
  key_reader = std::move(reader);
}

void set_key_poll(std::function<bool()> poll) {
  key_poll = std::move(poll);
}

KeyWaitScope::KeyWaitScope() {
  // Must come before the loop, since a terminal hands over single keys only from here on and older
  // presses would otherwise go unseen.
  presenter_link::begin_console_key_wait();
  // Only a key pressed from now on says something.
  while (GrKeyPressed())
    GrKeyRead();
}

KeyWaitScope::~KeyWaitScope() {
  presenter_link::end_console_key_wait();
}

namespace presenter_link {

void set_active_window(ScreenWindow* window) {
  active_window = window;
}

std::string show_screen() {
  // Without a window there is nothing to open, and the empty string reports success.
  return active_window ? active_window->open() : std::string();
}

bool read_key_override(int& key) {
  if (!key_reader) return false;
  key = key_reader();
  return true;
}

bool read_window_key(int& key) {
  return active_window && active_window->read_key(key);
}

bool key_waiting_override(bool& waiting) {
  if (!key_poll) return false;
  waiting = key_poll();
  return true;
}

bool window_key_waiting(bool& waiting) {
  return active_window && active_window->key_waiting(waiting);
}

void echo_status(const char* text) {
  if (!status_echo || window_shown()) return;
  std::string line(text);
  line.push_back('\n');
  status_echo(line.c_str());
}

}  // namespace presenter_link
}  // namespace dubrec
