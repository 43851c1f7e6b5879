// The Linux PC: the real machine the program runs on.
#pragma once

#include <string>

#include "hw/machine.h"

namespace dubrec {

class LinuxPc : public Machine {
 public:
  // `root` prefixes every kernel file the machine reads ("/" on a real PC).
  explicit LinuxPc(std::string root = "/");

  uint8_t inp(uint16_t port) override;
  void outp(uint16_t port, uint8_t value) override;
  void disable() override;
  void enable() override;
  void delay(unsigned milliseconds) override;
  BiosLptTable bios_lpt_table() override;
  bool lock_memory(void* data, size_t size) override;
  void unlock_memory(void* data, size_t size) override;

 private:
  std::string root_;
};

}  // namespace dubrec
