/*
 * Finds the base address of each parallel port, asking the kernel's own entry for the port first
 * and the text of /proc/ioports second. A port that neither source knows stays 0 in the table.
 */
#include "hw/linux/bios_table.h"

#include <charconv>

#include "hw/linux/kernel_ports.h"
#include "hw/linux/root_files.h"

namespace dubrec {
namespace {

constexpr uint32_t kMaxPortAddress = 0xFFFF;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// `text` whole as a number in `base`, within 1..0xFFFF; 0 otherwise.
uint16_t port_number(std::string_view text, int base) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit, so the end is compared too: "378x"
  // is refused instead of read as 0x378.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value > kMaxPortAddress)
    return 0;
  return uint16_t(value);
}

}  // namespace

uint16_t ioports_base(std::string_view ioports, std::string_view name) {
  uint16_t lowest = 0;
  while (!ioports.empty()) {
    size_t eol = ioports.find('\n');
    std::string_view line = ioports.substr(0, eol);
    ioports = eol == std::string_view::npos ? std::string_view() : ioports.substr(eol + 1);
    size_t colon = line.find(" : ");
    if (colon == std::string_view::npos || trim(line.substr(colon + 3)) != name) continue;
    std::string_view range = trim(line.substr(0, colon));
    size_t dash = range.find('-');
    uint16_t start = port_number(range.substr(0, dash), 16);
    // A line without a full range is passed over, as is one starting at 0, which the kernel shows
    // to readers without the rights to see addresses.
    if (dash == std::string_view::npos || start == 0 ||
        port_number(range.substr(dash + 1), 16) < start)
      continue;
    // A name can own several ranges; the lowest start is taken as the base, whatever their order.
    if (lowest == 0 || start < lowest) lowest = start;
  }
  return lowest;
}

BiosLptTable read_linux_lpt_table(const std::string& root) {
  BiosLptTable table{};
  std::optional<std::string> ioports;
  for (int i = 0; i < kLptCount; ++i) {
    table[i] = kernel_port_base(root, i);
    if (table[i] != 0) continue;
    // Read at most once, and only when a port needs it. An unreadable file is kept as "", which
    // differs from not read yet.
    if (!ioports) ioports = read_small_file(under_root(root, "/proc/ioports")).value_or("");
    table[i] = ioports_base(*ioports, "parport" + std::to_string(i));
  }
  return table;
}

}  // namespace dubrec
