/*
 * Names a port for messages: by LPT number first, then by device file, then by its bare base.
 */
#include "hw/port_place.h"

#include "hw/console.h"

namespace dubrec {

std::string PortPlace::name() const {
  std::string at = format("%04llx", static_cast<unsigned long long>(base));
  if (lptnum > 0) return format("LPT%d at ", lptnum) + at;
  if (!device.empty()) return base ? device + " at " + at : device;
  return "the port at " + at;
}

}  // namespace dubrec
