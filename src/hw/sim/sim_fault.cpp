#include "hw/sim/sim_fault.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace dubrec {

void sim_fault(const char* fmt, ...) {
  // Not the program's console: this is the simulator reporting a broken program, and it
  // must get out even from inside the timing window.
  std::fputs("dubrec-sim: simulated PC fault: ", stderr);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace dubrec
