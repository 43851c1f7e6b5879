// The internal errors of port access: the program itself asked for a port or a timer
// command that this machine does not serve. They end the run (fail) with kExitInternal.
#pragma once

#include <cstdint>

namespace dubrec {

enum class PortDirection { read, write };

[[noreturn]] void refuse_port(PortDirection direction, uint16_t port);
[[noreturn]] void refuse_timer_command(uint8_t command);

}  // namespace dubrec
