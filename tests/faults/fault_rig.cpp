/*
 * Judges whether bytes left on disk are a whole TAP file, and supplies the fault-free demo
 * recording that tests compare against.
 */
#include "faults/fault_rig.h"

#include <unistd.h>

#include "support/hex_dump.h"

namespace dubrec::test {

bool running_as_root() {
  return geteuid() == 0;
}

testing::AssertionResult is_complete_tap(const std::string& bytes, TapFile* tap) {
  TapReadResult r = parse_tap({bytes.begin(), bytes.end()}, "output");
  if (!r.tap)
    return testing::AssertionFailure() << r.error << "\n" << hex_dump(bytes.substr(0, 64));
  if (r.tap->header.data_length != bytes.size() - kTapHeaderSize)
    return testing::AssertionFailure() << "data length " << r.tap->header.data_length
                                       << " in a file of " << bytes.size() << " bytes";
  if (r.tap->pulses.empty()) return testing::AssertionFailure() << "no pulses";
  // Reached on success only, so a failed check leaves the caller's tap as it was.
  if (tap) *tap = std::move(*r.tap);
  return testing::AssertionSuccess();
}

const std::string& demo_recording() {
  // The lambda runs on the first call only; later calls return the same bytes, even after a failed
  // run.
  static const std::string bytes = [] {
    TempDir dir;
    ProcessResult r = run_process(sim_command({}, {"demo"}), in_dir(dir));
    if (r.exit_code != 0) ADD_FAILURE() << "the plain demo recording failed: " << r.err;
    return read_file(dir.file("demo.TAP"));
  }();
  return bytes;
}

}  // namespace dubrec::test
