/*
 * Builds the notice from the build, the effective user and the environment, and returns it as text
 * without printing it.
 */
#include "flow/sudo_display.h"

#include <unistd.h>

#include <cstdlib>

#include "display/presenter.h"

namespace dubrec {
namespace {

// An unset variable and one set to nothing both come back as "", so one test for empty covers both
// cases.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string sudo_display_notice(bool window_shown, const std::string& grant_command) {
  if (!window_built_in() || window_shown || geteuid() != 0 || environment("SUDO_UID").empty())
    return "";
  std::string display = environment("DISPLAY");
  if (display.empty()) display = environment("WAYLAND_DISPLAY");
  std::string why =
      display.empty() ? "sudo passed no DISPLAY or WAYLAND_DISPLAY on to dubrec"
                      : "as root under sudo, dubrec cannot open a window on the display " + display;
  return "The alignment graph is not shown: " + why + ". Give dubrec its capabilities (" +
         grant_command + ") and run it as yourself.\n";
}

}  // namespace dubrec
