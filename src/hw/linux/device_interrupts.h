// Which CPUs take the interrupts of devices, from /proc/interrupts: its numbered lines, one
// per interrupt line of a device, with a count per CPU since start-up. The lines of the
// kernel's own interrupts (LOC, RES, CAL, TLB and the like) are left out: every CPU takes
// those alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dubrec {

struct DeviceInterrupts {
  bool known = false;             // the file was read and its CPU columns understood
  std::vector<uint64_t> per_cpu;  // by CPU number; a CPU past the end took none
  int malformed_lines = 0;        // numbered lines whose counts could not be read (left out)

  uint64_t on(int cpu) const {
    return cpu >= 0 && size_t(cpu) < per_cpu.size() ? per_cpu[size_t(cpu)] : 0;
  }
};

// The CPUs an interrupt line may interrupt now (its smp_affinity_list), nullopt when unknown.
using IrqAffinity = std::function<std::optional<std::vector<int>>(std::string_view irq)>;

// The device interrupts of a /proc/interrupts text, per CPU. A count on a CPU that the line's
// affinity no longer lists is left out: the line was moved off that CPU since.
DeviceInterrupts count_device_interrupts(std::string_view text, const IrqAffinity& affinity_of);

// The same from the kernel's files under `root`.
DeviceInterrupts read_device_interrupts(const std::string& root);

}  // namespace dubrec
