/*
 * Turns the kernel's small text files about parallel ports into numbers, names and lists. A lookup
 * builds its path from the root and the port number, reads the file, and parses its first word
 * strictly. Nothing is cached, so an answer holds only for the moment of the call. What cannot be
 * read or parsed comes back as a "not known" value, not as an error.
 */
#include "hw/linux/kernel_ports.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "hw/linux/root_files.h"
#include "hw/linux/scheduling_facts.h"

namespace dubrec {
namespace {

std::string port_folder(const std::string& root, int number) {
  return under_root(root, "/proc/sys/dev/parport/parport" + std::to_string(number));
}

// The result points into `text`, which must outlive it: "888\t1912\n" gives "888", blank text
// gives an empty view.
std::string_view first_word(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_first_of(" \t\n", start);
  return text.substr(start, end == std::string_view::npos ? end : end - start);
}

// The whole text must be the number: "7x", a leading space or an overflow gives nullopt, so
// callers cut out the first word before.
template <typename T>
std::optional<T> number_of(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

uint64_t kernel_port_base(const std::string& root, int number) {
  auto text = read_small_file(port_folder(root, number) + "/base-addr");
  if (!text) return 0;
  return number_of<uint64_t>(first_word(*text)).value_or(0);
}

int kernel_port_with_base(const std::string& root, uint64_t base) {
  // Base 0 stands for "not known" and would otherwise match the first unreadable port. Of two
  // ports with the same base, the lower number wins.
  for (int n = 0; n < kMostKernelPorts; ++n)
    if (base != 0 && kernel_port_base(root, n) == base) return n;
  return -1;
}

int kernel_port_of_device(const std::string& device) {
  size_t slash = device.rfind('/');
  std::string_view name =
      std::string_view(device).substr(slash == std::string::npos ? 0 : slash + 1);
  constexpr std::string_view kName = "parport";
  if (!name.starts_with(kName)) return -1;
  auto n = number_of<int>(name.substr(kName.size()));
  // "parport15" gives 15; "parport16", "parport" and "parport-1" give -1.
  return n && *n >= 0 && *n < kMostKernelPorts ? *n : -1;
}

std::optional<std::vector<std::string>> registered_drivers(const std::string& root, int number) {
  std::unique_ptr<DIR, DirCloser> dir(opendir((port_folder(root, number) + "/devices").c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    // Each driver has a folder; "active" is the file that names the holder.
    if (name == "." || name == ".." || name == "active") continue;
    names.push_back(name);
  }
  // readdir promises no order. Sorting is by text, so "ppdev10" comes before "ppdev2".
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> port_holders(const std::string& root, int number) {
  std::vector<std::string> holders;
  auto active = read_small_file(port_folder(root, number) + "/devices/active");
  std::string holder = active ? std::string(first_word(*active)) : "";
  // The holder goes in first, and the loop below skips its name so that it is not listed twice.
  if (!holder.empty() && holder != "none") holders.push_back(holder);
  for (const std::string& name :
       registered_drivers(root, number).value_or(std::vector<std::string>{}))
    if (name != holder) holders.push_back(name);
  return holders;
}

PortInterrupt kernel_port_interrupt(const std::string& root, int number) {
  PortInterrupt irq;
  auto text = read_small_file(port_folder(root, number) + "/irq");
  auto n = text ? number_of<int>(first_word(*text)) : std::nullopt;
  if (!n || *n < 0) return irq;
  irq.irq = *n;
  for (const char* file : {"effective_affinity_list", "smp_affinity_list"}) {
    auto list = read_small_file(under_root(root, "/proc/irq/" + std::to_string(*n) + "/" + file));
    if (list) irq.cpus = parse_cpu_list(*list);
    // An unreadable or empty effective list falls through to the allowed one; if both fail, the
    // IRQ is still returned, without CPUs.
    if (!irq.cpus.empty()) break;
  }
  return irq;
}

std::vector<std::pair<int, uint64_t>> kernel_ports(const std::string& root) {
  std::vector<std::pair<int, uint64_t>> ports;
  for (int n = 0; n < kMostKernelPorts; ++n)
    if (uint64_t base = kernel_port_base(root, n)) ports.emplace_back(n, base);
  return ports;
}

}  // namespace dubrec
