/*
 * Turns a port or timer command the machine does not serve into a message, the port in four hex
 * digits and the command in two, and ends the run through fail.
 */
#include "hw/linux/port_refusal.h"

#include "base/exit_error.h"
#include "hw/console.h"

namespace dubrec {

void refuse_port(PortDirection direction, uint16_t port) {
  fail(kExitInternal, format("Internal error: I/O port %04x cannot be %s on this machine!\n", port,
                             direction == PortDirection::read ? "read" : "written"));
}

void refuse_timer_command(uint8_t command) {
  fail(kExitInternal,
       format("Internal error: timer command %02x is not emulated on this machine!\n", command));
}

}  // namespace dubrec
