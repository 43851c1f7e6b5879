// The port of a run: the LPT of the BIOS table, or the port given by hand (-a).
#pragma once

#include <optional>
#include <string>

#include "flow/options.h"
#include "hw/port_place.h"

namespace dubrec {

// The port the options choose; nullopt when their LPT is not in the BIOS table.
std::optional<PortPlace> find_run_port(const RunOptions& options);

// "Using port LPT1 at 0378\n"; for a port given by hand "Using port at d010\n" or
// "Using port /dev/parport4 at d010\n" (without " at ..." where the base is not known).
std::string port_line(const PortPlace& place);

// "LPT%d doesn't exist on your machine!\n", then what the machine says there is to check.
std::string missing_port_message(int32_t lptnum);

}  // namespace dubrec
