#include "realtime/standin_settings.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "hw/sim/cable_wiring.h"
#include "hw/sim/port_kind.h"

namespace dubrec::realtime {
namespace {

constexpr unsigned long long kMaxMilliseconds = 3600000;  // an hour: beyond any sensible wait
constexpr unsigned long long kMaxReadNs = 1000000;        // a millisecond per access
constexpr unsigned long long kMaxPasses = 1000;
constexpr double kMaxSpeedSpreadPercent = 10;
constexpr double kPpmPerPercent = 10000;
constexpr unsigned long long kMaxBase = 0xFFFFFFFFFFFFull;

// "0", "2-3", "0,4-5": what the kernel writes into an affinity list.
bool is_cpu_list(const std::string& text) {
  // Starts false so that a leading comma or dash and an empty text are refused. The final return
  // refuses a trailing one: 3- ends on the dash.
  bool digit_before = false;
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && !digit_before) return false;
    if (!digit && c != ',' && c != '-') return false;
    digit_before = digit;
  }
  return digit_before;
}

// The table of settings keeps a bare pointer into this string, so it has to be static and outlive
// the call. Names are joined with commas, with "or" before the last: kinds a, b and c give "a, b
// or c".
const std::string& port_kind_names() {
  static const std::string names = [] {
    std::string text;
    for (size_t i = 0; i < kPortKinds.size(); ++i)
      text += std::string(i == 0                       ? ""
                          : i + 1 == kPortKinds.size() ? " or "
                                                       : ", ") +
              kPortKinds[i].name;
    return text;
  }();
  return names;
}

// A whole number in `base`, digits only (no sign, no blank), at most `max`.
bool whole_number(const std::string& text, int base, unsigned long long max,
                  unsigned long long& out) {
  // strtoull itself would skip blanks and take a sign, even turning -1 into a huge number, so the
  // first character is checked here. A hex letter passes this test in base 10 too, but then
  // strtoull stops at it and the end check refuses it.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

struct Setting {
  const char* name;  // after the prefix
  // Completes the message "NAME wants ..., not 'value'", so it is worded as a noun phrase.
  const char* wants;
  // Stores the value; false when it is not one this setting takes.
  std::function<bool(const std::string&, StandinSettings&)> store;
};

// Takes a pointer to the member, so that settings in milliseconds share one check. The limit of
// 3600000 fits uint32_t, so the cast loses nothing.
std::function<bool(const std::string&, StandinSettings&)> milliseconds(
    uint32_t StandinSettings::*field) {
  return [field](const std::string& v, StandinSettings& s) {
    unsigned long long ms = 0;
    if (!whole_number(v, 10, kMaxMilliseconds, ms)) return false;
    s.*field = uint32_t(ms);
    return true;
  };
}

const std::vector<Setting>& settings_table() {
  static const std::vector<Setting> table = {
      {"TAPE", "a TAP file name",
       [](const std::string& v, StandinSettings& s) {
         s.tape_path = v;
         return !v.empty();
       }},
      {"CABLE",
       "c64s, xe1541 or xa1541 (the X1541 is read on control pins, which takes direct port "
       "I/O, and the stand-in serves ppdev only)",
       [](const std::string& v, StandinSettings& s) {
         const CableWiring* w = find_wiring(std::string_view(v));
         // A name that find_wiring knows is still refused when its line is not read from the
         // status register.
         if (!w || w->reg != LineRegister::status) return false;
         s.cable = w->cable;
         return true;
       }},
      {"READ_NS", "a number of nanoseconds up to 1000000",
       [](const std::string& v, StandinSettings& s) {
         unsigned long long ns = 0;
         if (!whole_number(v, 10, kMaxReadNs, ns)) return false;
         s.read_ns = uint32_t(ns);
         return true;
       }},
      {"LPT", "a number from 1 to 4",
       [](const std::string& v, StandinSettings& s) {
         unsigned long long n = 0;
         if (!whole_number(v, 10, 4, n) || n == 0) return false;
         s.lpt = int(n);
         return true;
       }},
      {"BASE",
       "an address in hex from 1 to FFFFFFFFFFFF (0x optional; beyond FFFF a memory-mapped card)",
       [](const std::string& v, StandinSettings& s) {
         // A bare 0x leaves an empty string, which whole_number refuses.
         std::string digits = v.starts_with("0x") || v.starts_with("0X") ? v.substr(2) : v;
         unsigned long long base = 0;
         if (!whole_number(digits, 16, kMaxBase, base) || base == 0) return false;
         s.base = base;
         return true;
       }},
      {"PORT", port_kind_names().c_str(),
       [](const std::string& v, StandinSettings& s) {
         s.port_kind = v;
         return find_port_kind(v) != nullptr;
       }},
      {"IRQ_CPUS", "a CPU list such as 0 or 2-3",
       [](const std::string& v, StandinSettings& s) {
         s.irq_cpus = v;
         return is_cpu_list(v);
       }},
      {"REACTION_MS", "a number of milliseconds up to 3600000",
       milliseconds(&StandinSettings::reaction_ms)},
      {"LEAD_IN_MS", "a number of milliseconds up to 3600000",
       milliseconds(&StandinSettings::lead_in_ms)},
      {"TAIL_MS", "a number of milliseconds up to 3600000",
       milliseconds(&StandinSettings::tail_ms)},
      {"RUNNING", "0 or 1",
       [](const std::string& v, StandinSettings& s) {
         s.running = v == "1";
         return v == "0" || v == "1";
       }},
      {"PASSES", "a number from 1 to 1000",
       [](const std::string& v, StandinSettings& s) {
         unsigned long long n = 0;
         if (!whole_number(v, 10, kMaxPasses, n) || n == 0) return false;
         s.passes = uint32_t(n);
         return true;
       }},
      {"SPEED_SPREAD", "a percentage from 0 to 10",
       [](const std::string& v, StandinSettings& s) {
         // Shuts out what strtod would otherwise accept at the start: blanks, a sign, nan and inf.
         // A lone dot passes here but converts nothing, so the end pointer stays on it and the
         // next test refuses it.
         if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '.'))
           return false;
         char* end = nullptr;
         errno = 0;
         double percent = std::strtod(v.c_str(), &end);
         if (errno != 0 || *end != '\0' || !std::isfinite(percent) ||
             percent > kMaxSpeedSpreadPercent)
           return false;
         // Rounded, since a decimal fraction may not be exact in a double and the product can land
         // just below a whole number: 0.35 becomes 3500.
         s.speed_spread_ppm = uint32_t(std::llround(percent * kPpmPerPercent));
         return true;
       }},
      {"START_SPREAD", "a number of milliseconds up to 3600000",
       milliseconds(&StandinSettings::start_spread_ms)},
      {"SEED", "a whole number from 0 to 18446744073709551615",
       [](const std::string& v, StandinSettings& s) {
         unsigned long long seed = 0;
         // The limit is the type's own maximum, so a larger number is caught by strtoull's
         // overflow error and not by the comparison.
         if (!whole_number(v, 10, UINT64_MAX, seed)) return false;
         s.seed = seed;
         return true;
       }},
      {"REAL_TIME", "allowed or refused",
       [](const std::string& v, StandinSettings& s) {
         s.real_time_refused = v == "refused";
         return v == "allowed" || v == "refused";
       }},
      {"REPORT", "a file name",
       [](const std::string& v, StandinSettings& s) {
         s.report_path = v;
         return !v.empty();
       }},
  };
  return table;
}

std::string setting_names() {
  std::string names;
  for (const Setting& s : settings_table())
    names += (names.empty() ? "" : ", ") + std::string(s.name);
  return names;
}

}  // namespace

StandinSettingsResult read_standin_settings(const std::vector<std::string>& environment) {
  StandinSettingsResult r;
  const std::string_view prefix = kSettingPrefix;
  for (const std::string& entry : environment) {
    if (!entry.starts_with(prefix)) continue;
    size_t eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    // Without an equals sign the whole entry is the name and the value counts as empty, so the
    // setting's own check decides. Later equals signs stay in the value: a REPORT entry ending in
    // =/tmp/r=1 gives /tmp/r=1.
    std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
    std::string_view short_name = std::string_view(name).substr(prefix.size());
    const Setting* setting = nullptr;
    for (const Setting& s : settings_table())
      if (short_name == s.name) setting = &s;
    if (!setting) {
      r.error = "dubrec-standin: unknown setting " + name + " (the settings are " +
                std::string(prefix) + "{" + setting_names() + "})";
      return r;
    }
    if (!setting->store(value, r.settings)) {
      r.error = "dubrec-standin: " + name + " wants " + setting->wants + ", not '" + value + "'";
      return r;
    }
  }
  return r;
}

std::vector<std::string> process_environment() {
  std::vector<std::string> entries;
  // environ ends with a null entry, and may itself be null, for instance after clearenv.
  for (char** e = environ; e && *e; ++e)
    entries.emplace_back(*e);
  return entries;
}

}  // namespace dubrec::realtime
