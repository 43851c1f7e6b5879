// tap-compare: a recording against the TAP file that was played into it.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "realtime/comparison_report.h"
#include "realtime/tape_comparison.h"
#include "realtime/uncertain_list.h"
#include "tap/tap_reader.h"

namespace {

using namespace dubrec;
using namespace dubrec::realtime;

// Also returned when the report cannot be written to stdout.
constexpr int kExitUnreadable = 2;  // a file cannot be read or is not what it should be
constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "usage: tap-compare [--full | --half] [--uncertain FILE] SOURCE.TAP RECORDING.TAP\n"
    "Lines the recording up with the tape that was played into it and reports, as\n"
    "key=value lines: pulses exact, off by 1 TAP unit, off by 2 or more (and the worst),\n"
    "pulses missing and extra, and the ROM loader blocks with their checksums.\n"
    "  --full, --half     the recording holds full waves or half waves (default: told\n"
    "                     from the pulse lengths)\n"
    "  --uncertain FILE   the recording's list of uncertain pulses: adds the errors it\n"
    "                     does not name (unmarked_errors)\n"
    "Exit codes: 0 compared, 2 a file cannot be read or is malformed (or the report\n"
    "cannot be written), 64 bad usage.\n";

// Returns the exit code, so that a caller can report and leave in one statement.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "tap-compare: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

// Prints the reason itself when the file cannot be read; the caller only has to leave on an empty
// result.
std::optional<TapFile> read_tap(const std::string& path) {
  TapReadResult r = read_tap_file(path);
  if (!r.tap) std::fprintf(stderr, "tap-compare: %s\n", r.error.c_str());
  return r.tap;
}

int compare(int argc, char** argv) {
  // Stays empty unless an option sets it, and compare_tapes then tells the kind of wave from the
  // pulses.
  std::optional<Waves> waves;
  std::optional<std::string> uncertain;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--full" || a == "--half") {
      // When both options are given, the later one counts.
      waves = a == "--full" ? Waves::full : Waves::half;
    } else if (a == "--uncertain") {
      // Steps over the option's value, so the loop does not take it for a TAP file. A value that
      // begins with -- is accepted as a file name here.
      if (++i >= argc) return usage_error("--uncertain needs a file");
      uncertain = argv[i];
    } else if (a.starts_with("--")) {
      return usage_error("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage_error("wants two TAP files, the source and the recording");
  std::optional<TapFile> source = read_tap(files[0]);
  if (!source) return kExitUnreadable;
  std::optional<TapFile> recorded = read_tap(files[1]);
  if (!recorded) return kExitUnreadable;
  std::optional<MarkCheck> marks;
  // Comes before the uncertain list is read, since check_marks judges the list against this
  // result.
  TapeComparison c = compare_tapes(*source, *recorded, waves);
  if (uncertain) {
    UncertainList list = read_uncertain_list(*uncertain);
    if (!list.error.empty()) {
      std::fprintf(stderr, "tap-compare: %s\n", list.error.c_str());
      return kExitUnreadable;
    }
    marks = check_marks(c, list.pulses);
    if (!marks->error.empty()) {
      std::fprintf(stderr, "tap-compare: %s: %s\n", uncertain->c_str(), marks->error.c_str());
      return kExitUnreadable;
    }
  }
  // A null pointer stands for a run without --uncertain, as opposed to a list that was read and
  // checked.
  std::string report = comparison_report(c, marks ? &*marks : nullptr);
  std::fputs(report.c_str(), stdout);
  // Output is buffered, so a full disk may show only at the flush; without this check a report cut
  // short would still exit with 0.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
  return compare(argc, argv);
}
