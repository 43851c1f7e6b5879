/*
 * Reads the kernel's real-time throttling figures and its isolated CPUs, and judges whether
 * throttling is off. Each file goes through read_small_file, is trimmed of its line end and parsed
 * strictly. A number that is absent or malformed stays nullopt, and a bad CPU list stays empty, so
 * callers meet missing facts and never half-read ones.
 */
#include "hw/linux/scheduling_facts.h"

#include <charconv>

#include "hw/linux/root_files.h"

namespace dubrec {
namespace {

// CPU numbers beyond this are not believed (the kernel's own limit is 8192).
constexpr int kMaxCpu = 8191;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// from_chars stops at the first character it cannot use and still reports success, so the end is
// compared too: "12x" gives nullopt, not 12.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> read_number(const std::string& root, const char* path) {
  auto text = read_small_file(under_root(root, path));
  if (!text) return std::nullopt;
  return whole_number<int64_t>(trim(*text));
}

}  // namespace

std::vector<int> parse_cpu_list(std::string_view text) {
  std::vector<int> cpus;
  text = trim(text);
  while (!text.empty()) {
    size_t comma = text.find(',');
    // With no comma left, npos takes the rest of the text as the last item.
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    size_t dash = item.find('-');
    auto first = whole_number<int>(item.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : whole_number<int>(item.substr(dash + 1));
    // One bad item discards the whole list, and the upper bound keeps the loop below short.
    // "0-2,5" gives 0, 1, 2, 5; "3-1" gives nothing.
    if (!first || !last || *first < 0 || *last < *first || *last > kMaxCpu) return {};
    for (int cpu = *first; cpu <= *last; ++cpu)
      cpus.push_back(cpu);
  }
  return cpus;
}

SchedulingFacts read_scheduling_facts(const std::string& root) {
  SchedulingFacts facts;
  facts.rt_runtime_us = read_number(root, "/proc/sys/kernel/sched_rt_runtime_us");
  facts.rt_period_us = read_number(root, "/proc/sys/kernel/sched_rt_period_us");
  if (auto isolated = read_small_file(under_root(root, "/sys/devices/system/cpu/isolated")))
    facts.isolated_cpus = parse_cpu_list(*isolated);
  return facts;
}

bool rt_throttling_off(const SchedulingFacts& facts) {
  // An unknown runtime counts as throttled, the cautious answer. A runtime of 950000 in a period
  // of 1000000 is throttled as well.
  if (!facts.rt_runtime_us) return false;
  if (*facts.rt_runtime_us == -1) return true;
  // A runtime as long as the period leaves nothing to throttle.
  return facts.rt_period_us && *facts.rt_period_us > 0 &&
         *facts.rt_runtime_us >= *facts.rt_period_us;
}

}  // namespace dubrec
