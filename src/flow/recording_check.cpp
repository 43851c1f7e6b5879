#include "flow/recording_check.h"

#include <new>
#include <string>

#include "base/units.h"
#include "check/report_text.h"
#include "check/tape_check.h"
#include "display/alignment.h"
#include "display/tape_picture.h"
#include "flow/check_picture.h"
#include "hw/console.h"
#include "tap/tap_reader.h"

namespace dubrec {
namespace {

// The ROM loader's verdict, then each turbo format's, one under the other, and how much of
// the tape is unknown; where there are more formats than rows, the row before that says how
// many more there are.
void show_summary(const TapeReport& report) {
  std::vector<std::string> rows = summary_parts(report);
  std::optional<std::string> unknown = unknown_summary(report);
  if (unknown) rows.pop_back();
  size_t room = size_t(rows_below(kCheckTextY)) - (unknown ? 1 : 0);
  if (rows.size() > room) {
    size_t more = rows.size() - room + 1;
    rows.resize(room - 1);
    rows.push_back("and " + std::to_string(more) + " more formats: see above");
  }
  if (unknown) rows.push_back(*unknown);
  showmsg_rows(rows, kTextColumn, kCheckTextY, summary_line(report).c_str());
}

}  // namespace

void report_recorded_tape(const char* path, const char* uncertain_list) {
  try {
    TapReadResult read = read_tap_file(path);
    if (!read.tap) {
      console_out("Tape check: " + read.error + "\n");
      showmsg("Tape check: cannot read the file", kTextColumn, kCheckTextY);
      return;
    }
    const TapFile& tap = *read.tap;
    TapeReport report =
        check_tape({tap.pulses, tap.header.clock_hz, tap.header.platform, tap.half_wave()});
    for (const std::string& line : short_report(report))
      console_out(line + "\n");
    if (png_support())
      console_out("The whole tape as a picture: " + whole_tape_command(path, uncertain_list) +
                  "\n");
    show_summary(report);
  } catch (const std::bad_alloc&) {
    console_out(std::string("Tape check: ") + path + " does not fit into memory\n");
    showmsg("Tape check: not enough memory", kTextColumn, kCheckTextY);
  }
}

}  // namespace dubrec
