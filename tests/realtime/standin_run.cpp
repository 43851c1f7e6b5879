/*
 * Builds the command lines and environment that run the recorder and tap-compare as child
 * processes in a test's directory. record_short_tape writes the tape, adds the caller's settings
 * to its own and starts the recorder through with_standin. compare_with_list reads files from that
 * same directory, so it comes after a recording there.
 */
#include "realtime/standin_run.h"

#include <cstdlib>
#include <sstream>

#include "realtime/standin_tapes.h"

namespace dubrec::realtime {

using test::ProcessOptions;
using test::ProcessResult;
using test::TempDir;

ProcessOptions with_standin(const TempDir& dir, std::vector<std::string> settings) {
  ProcessOptions o;
  o.cwd = dir.path();
  o.input = std::nullopt;
  o.env = {std::string("LD_PRELOAD=") + DUBREC_STANDIN_LIB, "DISPLAY=", "WAYLAND_DISPLAY="};
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already in force are kept in front, joined by a colon: detect_leaks=0 becomes
  // detect_leaks=0:verify_asan_link_order=0.
  o.env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
  for (std::string& s : settings)
    o.env.push_back(std::move(s));
  return o;
}

std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits, so "a=b=c" gives key a with value "b=c". Lines without one are
    // skipped, and a repeated key keeps its last value.
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

ProcessResult record_short_tape(const TempDir& dir, const TapeSignal& tape,
                                const std::vector<std::string>& args,
                                const std::vector<std::string>& settings) {
  // A failed write marks the test as failed but does not stop this function; the recorder is still
  // started.
  EXPECT_EQ(write_tap_v1(dir.file("short.tap"), tape), "");
  std::vector<std::string> argv = {DUBREC_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> all = {"DUBREC_STANDIN_TAPE=" + dir.file("short.tap"),
                                  "DUBREC_STANDIN_CABLE=xe1541",
                                  "DUBREC_STANDIN_REPORT=report.txt",
                                  "DUBREC_STANDIN_REACTION_MS=100",
                                  "DUBREC_STANDIN_LEAD_IN_MS=1500",
                                  "DUBREC_STANDIN_TAIL_MS=200"};
  // The caller's entries go last because read_standin_settings stores in order, a later entry
  // replacing an earlier one.
  all.insert(all.end(), settings.begin(), settings.end());
  return test::run_process_for(argv, with_standin(dir, all), std::chrono::seconds(120));
}

ProcessResult compare_with_list(const TempDir& dir) {
  ProcessOptions in_dir;
  // marks.txt and rec.TAP are relative names, so they are found only with this working directory.
  in_dir.cwd = dir.path();
  return test::run_process(
      {TAP_COMPARE_BIN, "--uncertain", "marks.txt", dir.file("short.tap"), "rec.TAP"}, in_dir);
}

}  // namespace dubrec::realtime
