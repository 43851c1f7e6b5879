// The BIOS parallel-port table, rebuilt from what the Linux kernel reports.
#pragma once

#include <string>
#include <string_view>

#include "hw/machine.h"

namespace dubrec {

// LPT N is the kernel's parportN-1. Its base is the first number, in decimal, of
// <root>/proc/sys/dev/parport/parportN-1/base-addr (beyond 0xFFFF for a memory-mapped card);
// where that gives nothing, the lowest start of the "parportN-1" ranges in
// <root>/proc/ioports. 0 where the port is absent or the files cannot be read as numbers.
// `root` is "/" on a real PC and a folder in tests.
BiosLptTable read_linux_lpt_table(const std::string& root);

// The lowest start address of the ranges named `name` in the text of /proc/ioports
// ("  0378-037a : parport0"), or 0 when none is there or well-formed.
uint16_t ioports_base(std::string_view ioports, std::string_view name);

}  // namespace dubrec
