// Why the alignment graph does not show under sudo. sudo's environment drops DISPLAY and
// XAUTHORITY, and root may not reach the user's Wayland session, so a run through sudo
// would go on headless without a word.
#pragma once

#include <string>

namespace dubrec {

// For a run as root under sudo (SUDO_UID set) with no window: one line that says why the
// graph is not shown and points to the capabilities, which `grant_command` gives the program
// file. "" otherwise, and always in a build without the window.
std::string sudo_display_notice(bool window_shown, const std::string& grant_command);

}  // namespace dubrec
