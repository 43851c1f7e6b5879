// The BIOS parallel-port table, rebuilt from what the Linux kernel reports.
#pragma once

#include <string>

#include "hw/machine.h"

namespace dubrec {

// LPT N is the kernel's parportN-1. Its base is the first number, in decimal, of
// <root>/proc/sys/dev/parport/parportN-1/base-addr; 0 where the port is absent or the
// file cannot be read as a number. `root` is "/" on a real PC and a folder in tests.
BiosLptTable read_linux_lpt_table(const std::string& root);

}  // namespace dubrec
