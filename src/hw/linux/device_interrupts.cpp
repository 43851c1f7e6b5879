#include "hw/linux/device_interrupts.h"

#include <algorithm>
#include <charconv>

#include "hw/linux/root_files.h"
#include "hw/linux/scheduling_facts.h"

namespace dubrec {
namespace {

// Far more than a machine with thousands of CPUs and interrupt lines writes.
constexpr size_t kInterruptsFileLimit = size_t(16) << 20;
// CPU numbers beyond this are not believed (the kernel's own limit is 8192).
constexpr uint64_t kMaxCpu = 8191;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The next word of `line`, which loses it and the blanks before it; empty at the end.
std::string_view next_word(std::string_view& line) {
  size_t start = 0;
  while (start < line.size() && is_blank(line[start]))
    ++start;
  size_t end = start;
  while (end < line.size() && !is_blank(line[end]))
    ++end;
  std::string_view word = line.substr(start, end - start);
  line.remove_prefix(end);
  return word;
}

std::optional<uint64_t> whole_number(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The CPU of each column, from the heading ("CPU0 CPU1 ..."; offline CPUs have none).
std::optional<std::vector<int>> column_cpus(std::string_view heading) {
  std::vector<int> cpus;
  for (std::string_view word = next_word(heading); !word.empty(); word = next_word(heading)) {
    if (!word.starts_with("CPU")) return std::nullopt;
    auto cpu = whole_number(word.substr(3));
    if (!cpu || *cpu > kMaxCpu) return std::nullopt;
    cpus.push_back(int(*cpu));
  }
  if (cpus.empty()) return std::nullopt;
  return cpus;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view next_line(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// The counts of one interrupt line, a count per column; nullopt when they are not all there.
std::optional<std::vector<uint64_t>> counts_of(std::string_view rest, size_t columns) {
  std::vector<uint64_t> counts;
  for (size_t i = 0; i < columns; ++i) {
    auto count = whole_number(next_word(rest));
    if (!count) return std::nullopt;
    counts.push_back(*count);
  }
  return counts;
}

}  // namespace

DeviceInterrupts count_device_interrupts(std::string_view text, const IrqAffinity& affinity_of) {
  DeviceInterrupts result;
  auto cpus = column_cpus(next_line(text));
  if (!cpus) return result;
  result.known = true;
  result.per_cpu.assign(size_t(*std::max_element(cpus->begin(), cpus->end())) + 1, 0);
  while (!text.empty()) {
    std::string_view line = next_line(text);
    std::string_view label = next_word(line);
    if (label.empty() || label.back() != ':') {
      if (!label.empty()) ++result.malformed_lines;
      continue;
    }
    label.remove_suffix(1);
    // The kernel's own interrupts have names (LOC, RES, ...); devices' lines have numbers.
    if (!all_digits(label)) continue;
    auto counts = counts_of(line, cpus->size());
    if (!counts) {
      ++result.malformed_lines;
      continue;
    }
    if (std::all_of(counts->begin(), counts->end(), [](uint64_t c) { return c == 0; })) continue;
    std::optional<std::vector<int>> affinity = affinity_of(label);
    for (size_t column = 0; column < cpus->size(); ++column) {
      int cpu = (*cpus)[column];
      bool still_there =
          !affinity || std::find(affinity->begin(), affinity->end(), cpu) != affinity->end();
      if (still_there) result.per_cpu[size_t(cpu)] += (*counts)[column];
    }
  }
  return result;
}

DeviceInterrupts read_device_interrupts(const std::string& root) {
  auto text = read_whole_file(under_root(root, "/proc/interrupts"), kInterruptsFileLimit);
  if (!text) return {};
  return count_device_interrupts(*text, [&root](std::string_view irq) {
    std::string path = "/proc/irq/" + std::string(irq) + "/smp_affinity_list";
    auto list = read_small_file(under_root(root, path));
    std::optional<std::vector<int>> cpus;
    if (list) cpus = parse_cpu_list(*list);
    // An empty or malformed list tells nothing.
    if (cpus && cpus->empty()) cpus.reset();
    return cpus;
  });
}

}  // namespace dubrec
