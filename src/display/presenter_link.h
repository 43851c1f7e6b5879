// How the graphics layer reaches the presenter that runs; internal to display/.
#pragma once

#include <string>

namespace dubrec::presenter_link {

// A window that shows the screen, as the graphics layer (program thread) sees it.
class ScreenWindow {
 public:
  virtual ~ScreenWindow() = default;
  // Opens the window, waiting for it; empty on success, else the cause.
  virtual std::string open() = 0;
  virtual bool is_open() = 0;
  // Waits for a key pressed in the open window; false when no window is open.
  virtual bool read_key(int& key) = 0;
  // Whether a key pressed in the open window waits to be read; false when none is open.
  virtual bool key_waiting(bool& waiting) = 0;
};

// The window of the running window presenter, or nullptr.
void set_active_window(ScreenWindow* window);

// Called by GrSetMode once the mode is set: shows the screen. Empty on success, else the cause.
std::string show_screen();

// The key sources of GrKeyRead, in the order it asks them; false when the source has none.
bool read_key_override(int& key);
bool read_window_key(int& key);
// One key from a terminal on standard input; 0 at once when it is not a terminal.
int read_console_key();

// The same sources, asked whether a key waits, without waiting.
bool key_waiting_override(bool& waiting);
bool window_key_waiting(bool& waiting);
bool console_key_waiting();
// A terminal on standard input hands over single keys, unechoed, from begin to end (Ctrl-C
// stays a signal).
void begin_console_key_wait();
void end_console_key_wait();

// A status text drawn on the screen; goes to the console too when no window shows it.
void echo_status(const char* text);

}  // namespace dubrec::presenter_link
