/*
 * Builds the two messages about the claim of a kernel port: one while it waits, and one that ends
 * the run, whose cause and advice both follow from the first name among the holders.
 */
#include "hw/port_claim.h"

#include <cerrno>

namespace dubrec {

std::string claim_wait_line(const std::string& kernel_port) {
  return "waiting for " + kernel_port + ": another program holds it\n";
}

std::string refused_claim_line(const PortPlace& place, const std::string& kernel_port, int error,
                               const std::vector<std::string>& holders) {
  std::string line = "Can't use " + place.name() + ": ";
  std::string what_to_do;
  // This test must stay first, since the branches below call front(), which needs a non-empty
  // list.
  if (holders.empty()) {
    line += kernel_port + " is held by another driver or program";
    what_to_do =
        "End the program or unload the driver that holds it (the kernel lists them in "
        "/proc/sys/dev/parport/" +
        kernel_port + "/devices)";
  } else if (holders.front().starts_with("ppdev")) {
    line += kernel_port + " is held by another program (" + holders.front() + ")";
    what_to_do = "End that program";
  } else {
    const std::string& driver = holders.front();
    // The error code matters only for a kernel driver, and only for the wording: ENXIO gives "the
    // driver drivecable keeps parport0 to itself", any other code "parport0 is held by the driver
    // lp".
    line += error == ENXIO ? "the driver " + driver + " keeps " + kernel_port + " to itself"
                           : kernel_port + " is held by the driver " + driver;
    what_to_do = "Unload " + driver + " while you record (sudo rmmod " + driver + ")";
  }
  return line + "; dubrec leaves a port alone while another driver holds it. " + what_to_do +
         " and run dubrec again!\n";
}

}  // namespace dubrec
