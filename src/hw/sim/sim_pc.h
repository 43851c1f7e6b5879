// The simulated PC: a machine whose ports, timer and BIOS table exist only in memory.
#pragma once

#include <cstdint>
#include <optional>

#include "hw/machine.h"

namespace dubrec {

class SimPc : public Machine {
 public:
  SimPc();

  // BIOS table: LPT n (1..4) at `base`, or absent with base 0.
  void set_lpt(int n, uint16_t base);
  // Memory the simulated PC can give to the capture buffer; none set means no limit.
  void set_memory_limit(std::optional<size_t> bytes) { memory_limit_ = bytes; }

  uint8_t inp(uint16_t port) override;
  void outp(uint16_t port, uint8_t value) override;
  void disable() override { interrupts_enabled_ = false; }
  void enable() override { interrupts_enabled_ = true; }
  void delay(unsigned milliseconds) override;
  BiosLptTable bios_lpt_table() override { return bios_; }
  bool lock_memory(void*, size_t) override { return true; }
  void unlock_memory(void*, size_t) override {}
  uint8_t* allocate_capture_buffer(size_t size) override;

  bool interrupts_enabled() const { return interrupts_enabled_; }

 private:
  BiosLptTable bios_{};
  bool interrupts_enabled_ = true;
  std::optional<size_t> memory_limit_;
  uint64_t elapsed_ms_ = 0;
};

}  // namespace dubrec
