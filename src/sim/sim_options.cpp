#include "sim/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dubrec {
namespace {

bool parse_number(const char* text, int base, unsigned long max, unsigned long& out) {
  if (*text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, base);
  if (errno != 0 || *end != '\0' || v > max || text[0] == '-') return false;
  out = v;
  return true;
}

// "N=HEX": LPT N (1..4) at base HEX (with or without 0x).
bool parse_lpt_assignment(const char* text, std::pair<int, uint16_t>& out) {
  const char* eq = std::strchr(text, '=');
  if (!eq) return false;
  std::string n(text, eq);
  unsigned long lpt = 0, base = 0;
  if (!parse_number(n.c_str(), 10, 4, lpt) || lpt == 0) return false;
  if (!parse_number(eq + 1, 16, 0xFFFF, base)) return false;
  out = {int(lpt), uint16_t(base)};
  return true;
}

}  // namespace

const char* sim_help_text() {
  return "usage: dubrec-sim [simulator options] -- [dubrec arguments]\n"
         "Runs dubrec on a simulated PC with a simulated datasette.\n"
         "  --lpt N=HEX      BIOS table: LPT N (1-4) at I/O base HEX (default: LPT1=378)\n"
         "  --no-lpt N       BIOS table: no LPT N\n"
         "  --memory-mb N    memory the simulated PC can give the capture buffer\n"
         "  --help           this text\n";
}

SimOptionsResult parse_sim_options(int argc, const char* const* argv) {
  SimOptionsResult r;
  SimOptions& o = r.options;
  o.program_args.push_back("dubrec");
  int i = 1;
  auto value = [&](std::string_view name) -> const char* {
    if (i + 1 >= argc) {
      r.error = "dubrec-sim: " + std::string(name) + " needs a value";
      return nullptr;
    }
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--lpt") {
      const char* v = value(a);
      if (!v) return r;
      std::pair<int, uint16_t> entry;
      if (!parse_lpt_assignment(v, entry)) {
        r.error = "dubrec-sim: --lpt wants N=HEX with N from 1 to 4, not " + std::string(v);
        return r;
      }
      o.lpt_bases.push_back(entry);
    } else if (a == "--no-lpt") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long lpt = 0;
      if (!parse_number(v, 10, 4, lpt) || lpt == 0) {
        r.error = "dubrec-sim: --no-lpt wants a number from 1 to 4, not " + std::string(v);
        return r;
      }
      o.lpt_bases.push_back({int(lpt), 0});
    } else if (a == "--memory-mb") {
      const char* v = value(a);
      if (!v) return r;
      unsigned long mb = 0;
      if (!parse_number(v, 10, 1ul << 20, mb)) {
        r.error = "dubrec-sim: --memory-mb wants a number of megabytes, not " + std::string(v);
        return r;
      }
      o.memory_limit = size_t(mb) << 20;
    } else {
      r.error = "dubrec-sim: unknown option " + std::string(a) + " (see dubrec-sim --help)";
      return r;
    }
  }
  for (; i < argc; ++i) o.program_args.push_back(argv[i]);
  return r;
}

}  // namespace dubrec
