// What the user is told when the kernel's claim of the port waits or is refused, in the
// same words on every machine that models the claim.
#pragma once

#include <string>
#include <vector>

#include "hw/port_place.h"

namespace dubrec {

// A claim that has not been granted after this long is waiting for another program.
inline constexpr unsigned kClaimNoticeMs = 1000;

// The line while the claim of `kernel_port` ("parport0") waits.
std::string claim_wait_line(const std::string& kernel_port);

// The line that ends the run when the claim of `kernel_port` is refused: with EBUSY another
// driver or program holds the port, with ENXIO a driver keeps it to itself. `holders` are the
// names the kernel lists for the port's other drivers, the one that holds it first (empty:
// not known). A ppdevN is a program's claim, anything else a kernel driver's.
std::string refused_claim_line(const PortPlace& place, const std::string& kernel_port, int error,
                               const std::vector<std::string>& holders);

}  // namespace dubrec
