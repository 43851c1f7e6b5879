/*
 * Turns the command line of dubrec-sim into a set of simulator options and a separate argument
 * list for dubrec. One loop matches each option name, fetches its value through shared helpers and
 * hands numbers and compound forms to small parsers, which check the range and write their result
 * only on success. The first error ends the reading: its message goes into the result beside the
 * options set so far, and nothing is printed here. The help text is a fixed literal that the loop
 * never consults, so a new or changed option has to be edited in both.
 */
#include "sim/sim_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hw/sim/cable_wiring.h"
#include "hw/sim/port_kind.h"

namespace dubrec {
namespace {

// The limits on whole numbers also protect the casts further down: the largest, 1000000000, fits a
// uint32_t, while one above 4294967295 would let values be cut silently. Several limits are
// spelled out again in the error messages and must be changed there too.
constexpr unsigned long kMaxMilliseconds = 3600000;  // an hour: beyond any sensible wait
constexpr unsigned long kMaxIoNs = 1000000000;       // a second per access
constexpr double kMaxSpeed = 1e6;
constexpr double kMaxStallRate = 1e5;                 // a stall every 10 us of virtual time
constexpr unsigned long kMaxStallUs = 10000000;       // ten seconds
constexpr unsigned long kMaxSpeedSpreadPpm = 100000;  // 10%
constexpr double kMaxJitterUnits = 100;               // beyond any class spacing
constexpr unsigned long kMaxBusyProcesses = 64;

// Accepts a whole string as one unsigned number from 0 to `max`, or nothing. Callers for which 0
// makes no sense test for it themselves.
bool parse_number(const char* text, int base, unsigned long max, unsigned long& out) {
  // strtoul alone would take these: an empty string reads as 0, leading blanks are skipped, and
  // "-1" wraps round to the largest unsigned long.
  if (*text == '\0' || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // strtoul sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, base);
  // Where unsigned long has 32 bits, an overflow returns 0xFFFFFFFF, which the limit for --seed
  // lets through; errno tells the two apart. The test of `end` refuses trailing text, such as the
  // x of "12x".
  if (errno != 0 || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

// "N=HEX": LPT N (1..4) at base HEX (with or without 0x).
bool parse_lpt_assignment(const char* text, std::pair<int, uint16_t>& out) {
  const char* eq = std::strchr(text, '=');
  if (!eq) return false;
  // The number before the sign is copied out because parse_number wants its text to end where the
  // number does. "2=278" gives LPT 2 at 0x278.
  std::string n(text, eq);
  unsigned long lpt = 0, base = 0;
  if (!parse_number(n.c_str(), 10, 4, lpt) || lpt == 0) return false;
  if (!parse_number(eq + 1, 16, 0xFFFF, base)) return false;
  out = {int(lpt), uint16_t(base)};
  return true;
}

// "RATE" or "RATE:MAX_US": stalls per second of virtual time, the longest in microseconds.
bool parse_stalls(const char* text, double& rate, uint32_t& max_us) {
  const char* colon = std::strchr(text, ':');
  // Without a colon the whole text is the rate; with one, only what stands before it, so strtod
  // must stop exactly at the end of the copy.
  std::string rate_text(text, colon ? colon : text + std::strlen(text));
  char* end = nullptr;
  errno = 0;
  double r = std::strtod(rate_text.c_str(), &end);
  // strtod also reads "inf" and "nan". A NaN fails both comparisons with the bounds, so only
  // isfinite keeps it out.
  if (rate_text.empty() || errno != 0 || *end != '\0' || !std::isfinite(r) || r <= 0 ||
      r > kMaxStallRate)
    return false;
  // Starts from the caller's value, so "50" changes the rate and keeps the longest stall, while
  // "50:200" sets both. "50:" is refused, as the empty part after the colon is no number.
  unsigned long us = max_us;
  if (colon && (!parse_number(colon + 1, 10, kMaxStallUs, us) || us == 0)) return false;
  rate = r;
  max_us = uint32_t(us);
  return true;
}

// "N" or "N:FORM": busy processes on the capture's CPU, and the capture's form.
bool parse_busy_cpu(const char* text, int& processes, CaptureForm& form) {
  const char* colon = std::strchr(text, ':');
  std::string count(text, colon ? colon : text + std::strlen(text));
  unsigned long n = 0;
  if (!parse_number(count.c_str(), 10, kMaxBusyProcesses, n)) return false;
  // A missing form means give_way, not the form set before: after "4:fifo", a later "2" gives two
  // processes and give_way. An empty form, as in "4:", matches no name and is refused.
  CaptureForm f = CaptureForm::give_way;
  if (colon) {
    std::string_view name(colon + 1);
    if (name == "nice")
      f = CaptureForm::nice;
    else if (name == "fifo")
      f = CaptureForm::fifo;
    else if (name != "give-way")
      return false;
  }
  processes = int(n);
  form = f;
  return true;
}

bool parse_jitter(const char* text, double& out) {
  // Here 0 is a valid value, so the range check would not stop an empty string, which strtod reads
  // as 0 with `end` at the terminator.
  if (*text == '\0' || *text == ' ') return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > kMaxJitterUnits) return false;
  out = v;
  return true;
}

// Like parse_jitter, but 0 is refused: the value is a factor on the wall clock.
bool parse_speed(const char* text, double& out) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0 || v > kMaxSpeed) return false;
  out = v;
  return true;
}

// Joins the names from the port table for the error message, so a kind added there shows up by
// itself. Three names a, b, c come out as "a, b or c"; the first-name test comes before the
// last-name test, so a single name gets no joiner.
std::string port_kind_names() {
  std::string names;
  for (size_t i = 0; i < kPortKinds.size(); ++i)
    names += std::string(i == 0                       ? ""
                         : i + 1 == kPortKinds.size() ? " or "
                                                      : ", ") +
             kPortKinds[i].name;
  return names;
}

}  // namespace

// The defaults and ranges in this text are written by hand; nothing ties them to the values the
// program uses.
const char* sim_help_text() {
  return "usage: dubrec-sim [simulator options] -- [dubrec arguments]\n"
         "Runs dubrec on a simulated PC with a simulated datasette and a user who presses\n"
         "STOP and PLAY when the program asks.\n"
         "  --tape FILE.tap     play this TAP file (version 0, 1 or 2) or raw DMP file\n"
         "                      (default: the built-in demo tape, a BASIC program in the\n"
         "                      C64 ROM format); given\n"
         "                      again, the tape the user puts in for the next pass (-p)\n"
         "  --cable NAME        cable wired to the port: c64s, x1541, xe1541 or xa1541\n"
         "                      (default: the one the dubrec arguments select)\n"
         "  --port KIND         the kind of port: ideal (the default), latch, ack-irq, pci,\n"
         "                      lp, busy, exclusive or slow-claim (see man dubrec-sim)\n"
         "  --running           the tape is running when the program starts\n"
         "  --io-ns N           cost of one port access in nanoseconds (default 1000)\n"
         "  --reaction-ms N     the user's delay before pressing a key (default 300)\n"
         "  --lead-in-ms N      silence after PLAY before the signal (default 1500)\n"
         "  --tail-ms N         silence after the signal before the tape stops (default 500)\n"
         "  --speed X           run virtual time at X times the wall clock (default: as fast\n"
         "                      as possible)\n"
         "  --screenshot FILE   write the final screen to FILE as PNG\n"
         "  --window            show the screen in a window while it runs\n"
         "  --lpt N=HEX         BIOS table: LPT N (1-4) at I/O base HEX (default: LPT1=378)\n"
         "  --no-lpt N          BIOS table: no LPT N\n"
         "  --memory-mb N       memory the simulated PC can give the capture buffer\n"
         "  --stalls R[:US]     blind spots: the PC stops looking R times a second (of\n"
         "                      virtual time) for up to US microseconds (default 300)\n"
         "  --seed N            the seed of the stalls, the passes and the jitter (default 1)\n"
         "  --busy-cpu N[:FORM]  N busy processes share the capture's CPU; FORM is the\n"
         "                      capture's: give-way (SCHED_FIFO, sleeping between edges; the\n"
         "                      default), nice (nice -20) or fifo (SCHED_FIFO, never sleeping)\n"
         "  --pass-start-ms N   passes after the first start up to N ms into the tape\n"
         "                      (default 500)\n"
         "  --pass-speed-ppm N  and run up to N millionths off the nominal speed\n"
         "                      (default 10000, 1%)\n"
         "  --jitter UNITS      a badly set head: each pulse of the tape comes out off by\n"
         "                      a random amount, UNITS TAP units its standard deviation\n"
         "                      (default 0)\n"
         "  --key-at-pass N     asked for pass N, the user presses a key instead of PLAY\n"
         "  --version           the version of dubrec-sim\n"
         "  --help              this text\n"
         "Exit codes: those of dubrec; 64 bad simulator option, 65 malformed TAP file,\n"
         "66 TAP file cannot be read.\n";
}

// `i` is shared by the loop and the helper that fetches values, and whatever follows "--" is left
// for dubrec. --help and --version only set a flag, so a bad option after them is still an error.
SimOptionsResult parse_sim_options(int argc, const char* const* argv) {
  SimOptionsResult r;
  SimOptions& o = r.options;
  // Stands where a program name stands in argv, so the real arguments begin at index 1.
  o.program_args.push_back("dubrec");
  int i = 1;
  // Returns nothing; the callers write `return bad(...), r;`, where the comma runs it first and
  // then returns the result with the error in it.
  auto bad = [&](std::string_view option, std::string_view wants, const char* got) {
    r.error = "dubrec-sim: " + std::string(option) + " wants " + std::string(wants) + ", not '" +
              std::string(got) + "'";
  };
  // Moves `i` onto the value, so the loop's own step goes on to the next option. The next argument
  // is taken whatever it looks like, even "--". Null means the error is already set.
  auto value = [&](std::string_view name) -> const char* {
    if (i + 1 >= argc) {
      r.error = "dubrec-sim: " + std::string(name) + " needs a value";
      return nullptr;
    }
    return argv[++i];
  };
  // Sets the error itself on either failure, so a caller just returns.
  auto milliseconds = [&](std::string_view name, uint32_t& into) {
    const char* v = value(name);
    if (!v) return false;
    unsigned long ms = 0;
    if (!parse_number(v, 10, kMaxMilliseconds, ms)) {
      bad(name, "a number of milliseconds up to 3600000", v);
      return false;
    }
    into = uint32_t(ms);
    return true;
  };
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    // Steps past the separator before leaving, so that `i` stands on dubrec's first argument. A
    // second "--" is passed on to dubrec.
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--tape") {
      const char* v = value(a);
      if (!v) return r;
      if (*v == '\0') return bad(a, "a file name", v), r;
      // Repeated options add up here, in the order given, which is the order of the tapes for the
      // passes.
      o.tape_paths.push_back(v);
    } else if (a == "--cable") {
      const char* v = value(a);
      if (!v) return r;
      const CableWiring* w = find_wiring(std::string_view(v));
      if (!w) return bad(a, "c64s, x1541, xe1541 or xa1541", v), r;
      o.cable = w->cable;
    } else if (a == "--port") {
      const char* v = value(a);
      if (!v) return r;
      if (!find_port_kind(v)) return bad(a, port_kind_names(), v), r;
      // The lookup only checks the name; the name itself is stored, not the entry found.
      o.port_kind = v;
    } else if (a == "--running") {
      o.running = true;
    } else if (a == "--io-ns") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long ns = 0;
      if (!parse_number(v, 10, kMaxIoNs, ns) || ns == 0)
        return bad(a, "a number of nanoseconds from 1 to 1000000000", v), r;
      o.io_ns = uint32_t(ns);
    } else if (a == "--reaction-ms") {
      if (!milliseconds(a, o.reaction_ms)) return r;
    } else if (a == "--lead-in-ms") {
      if (!milliseconds(a, o.lead_in_ms)) return r;
    } else if (a == "--tail-ms") {
      if (!milliseconds(a, o.tail_ms)) return r;
    } else if (a == "--speed") {
      const char* v = value(a);
      if (!v) return r;
      if (!parse_speed(v, o.speed)) return bad(a, "a factor above 0, at most 1000000", v), r;
    } else if (a == "--screenshot") {
      const char* v = value(a);
      if (!v) return r;
      if (*v == '\0') return bad(a, "a file name", v), r;
      o.screenshot = v;
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--lpt") {
      const char* v = value(a);
      if (!v) return r;
      std::pair<int, uint16_t> entry;
      if (!parse_lpt_assignment(v, entry)) return bad(a, "N=HEX with N from 1 to 4", v), r;
      o.lpt_bases.push_back(entry);
    } else if (a == "--no-lpt") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long lpt = 0;
      if (!parse_number(v, 10, 4, lpt) || lpt == 0) return bad(a, "a number from 1 to 4", v), r;
      // Base 0 stands for a missing port, so "--lpt 2=0" and "--no-lpt 2" add the same entry.
      o.lpt_bases.push_back({int(lpt), 0});
    } else if (a == "--memory-mb") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long mb = 0;
      if (!parse_number(v, 10, 1ul << 20, mb)) return bad(a, "a number of megabytes", v), r;
      // Megabytes become bytes: 16 gives 16777216. The cast comes first so that the shift is done
      // in size_t, which can be wider than unsigned long.
      o.memory_limit = size_t(mb) << 20;
    } else if (a == "--stalls") {
      const char* v = value(a);
      if (!v) return r;
      if (!parse_stalls(v, o.stalls_per_second, o.stall_max_us))
        return bad(a, "RATE or RATE:MAX_US, a rate above 0 up to 100000 a second", v), r;
    } else if (a == "--busy-cpu") {
      const char* v = value(a);
      if (!v) return r;
      if (!parse_busy_cpu(v, o.busy_processes, o.busy_form))
        return bad(a, "N or N:FORM, N up to 64 busy processes, FORM give-way, nice or fifo", v), r;
    } else if (a == "--pass-start-ms") {
      if (!milliseconds(a, o.pass_start_spread_ms)) return r;
    } else if (a == "--pass-speed-ppm") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long ppm = 0;
      if (!parse_number(v, 10, kMaxSpeedSpreadPpm, ppm))
        return bad(a, "millionths of the speed, up to 100000", v), r;
      o.pass_speed_spread_ppm = uint32_t(ppm);
    } else if (a == "--jitter") {
      const char* v = value(a);
      if (!v) return r;
      if (!parse_jitter(v, o.jitter_units))
        return bad(a, "a number of TAP units from 0 to 100", v), r;
    } else if (a == "--key-at-pass") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long pass = 0;
      // One digit is enough for the upper limit, and the first pass is excluded: 1 is refused like
      // 0.
      if (!parse_number(v, 10, 9, pass) || pass < 2) return bad(a, "a pass from 2 to 9", v), r;
      o.key_at_pass = uint32_t(pass);
    } else if (a == "--seed") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long seed = 0;
      // The limit fits even a 32-bit unsigned long, so the same seeds are accepted on every
      // platform.
      if (!parse_number(v, 10, 0xFFFFFFFFul, seed)) return bad(a, "a number", v), r;
      o.seed = seed;
    } else {
      r.error = "dubrec-sim: unknown option " + std::string(a) + " (see dubrec-sim --help)";
      return r;
    }
  }
  // Without a "--" the loop above ends at argc, nothing is added here, and dubrec gets its name
  // alone.
  for (; i < argc; ++i)
    o.program_args.push_back(argv[i]);
  return r;
}

}  // namespace dubrec
