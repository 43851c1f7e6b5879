#include "hw/linux/bios_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dubrec {
namespace {

// The first whitespace-separated number of a sysfs-like file, as a 16-bit I/O base.
uint16_t first_port_number(const std::string& path) {
  std::ifstream in(path);
  if (!in) return 0;
  std::string word;
  if (!(in >> word)) return 0;
  errno = 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(word.c_str(), &end, 10);
  if (errno != 0 || end == word.c_str() || *end != '\0' || value == 0 || value > 0xFFFF)
    return 0;
  return uint16_t(value);
}

}  // namespace

BiosLptTable read_linux_lpt_table(const std::string& root) {
  BiosLptTable table{};
  std::string base = root;
  if (!base.empty() && base.back() == '/') base.pop_back();
  for (int i = 0; i < kLptCount; ++i) {
    std::ostringstream path;
    path << base << "/proc/sys/dev/parport/parport" << i << "/base-addr";
    table[i] = first_port_number(path.str());
  }
  return table;
}

}  // namespace dubrec
