/*
 * Turns the run's options into a port and words the console lines about it; a port given by hand
 * wins, and the LPT number is looked up only without one.
 */
#include "flow/port_lookup.h"

#include "flow/run.h"
#include "hw/console.h"
#include "hw/machine.h"

namespace dubrec {
namespace {

// Pads to four digits, so 0x378 gives 0378; a larger base prints in full.
std::string hex(uint64_t base) {
  return format("%04llx", static_cast<unsigned long long>(base));
}

}  // namespace

std::optional<PortPlace> find_run_port(const RunOptions& options) {
  if (options.hand_port) {
    PortPlace place;
    if (options.hand_port->device) {
      place.device = options.hand_port->device;
      place.base = machine().device_base(place.device);
    } else {
      place.base = options.hand_port->base;
    }
    return place;
  }
  uint64_t base = find_port(options.lptnum);
  // 0 covers both a number outside the table and an entry that holds 0.
  if (base == 0) return std::nullopt;
  return PortPlace{options.lptnum, base, ""};
}

std::string port_line(const PortPlace& place) {
  if (place.lptnum > 0)
    return format("Using port LPT%d at ", place.lptnum) + hex(place.base) + "\n";
  // With no device to name, the base is printed even when it is 0.
  if (place.device.empty()) return "Using port at " + hex(place.base) + "\n";
  return "Using port " + place.device + (place.base ? " at " + hex(place.base) : "") + "\n";
}

std::string missing_port_message(int32_t lptnum) {
  return format("LPT%d doesn't exist on your machine!\n", lptnum) +
         machine().missing_port_lines(lptnum);
}

}  // namespace dubrec
