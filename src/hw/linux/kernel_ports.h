// What the kernel says about its parallel ports, under /proc/sys/dev/parport/parportN: the
// base, the IRQ, and the drivers registered on each port. Read under an injectable root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hw/port_interrupt.h"

namespace dubrec {

// Far more than any PC has (the kernel's own limit is 16).
inline constexpr int kMostKernelPorts = 16;

// The first number of parportN's base-addr, in decimal; 0 when it cannot be read, or reads 0.
// Bases beyond 0xFFFF are memory-mapped cards.
uint64_t kernel_port_base(const std::string& root, int number);

// The parportN whose base is `base`, or -1.
int kernel_port_with_base(const std::string& root, uint64_t base);

// N of a device file named parportN (/dev/parport4 gives 4), or -1.
int kernel_port_of_device(const std::string& device);

// The names of the drivers registered on parportN (the folders of its devices/), or nullopt
// when the list cannot be read. ppdevN is a program's open /dev/parportN.
std::optional<std::vector<std::string>> registered_drivers(const std::string& root, int number);

// The drivers of parportN, the one that holds it now first (devices/active); empty when none
// or not known.
std::vector<std::string> port_holders(const std::string& root, int number);

// The IRQ of parportN and the CPUs that serve it (its effective affinity, or else the one
// it is allowed); irq -1 when it has none or it cannot be read.
PortInterrupt kernel_port_interrupt(const std::string& root, int number);

// The kernel's ports that are there, with their bases, for the hints: (number, base).
std::vector<std::pair<int, uint64_t>> kernel_ports(const std::string& root);

}  // namespace dubrec
