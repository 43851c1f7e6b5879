// The SDL2 window presenter; built only when SDL2 is found (DUBREC_HAVE_SDL).
#pragma once

#ifdef DUBREC_HAVE_SDL

#include <functional>
#include <string>

namespace dubrec {

// Whether SDL's video system starts here with a driver that shows windows. Main thread.
// Once started it keeps running (with its display connection) for the window to come.
bool sdl_video_starts();

// Stops what sdl_video_starts started, if the window has not done so already.
void release_sdl_video();

// Runs `program` on a second thread while the calling thread owns the window.
int run_in_sdl_window(const std::string& title, const std::function<int()>& program);

}  // namespace dubrec

#endif
