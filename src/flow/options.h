// The command line: the option pass, its presets and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dubrec {

// A port given by hand (-a), for a card that the BIOS table lacks: an I/O base, or a device
// file.
struct HandPort {
  uint64_t base = 0;             // 0 when a device is given
  const char* device = nullptr;  // nullptr when a base is given
};

// What the option pass hands to the run besides the program-wide settings.
struct RunOptions {
  int32_t lptnum = 1;
  int32_t platform = 0;            // 0 C64, 1 VIC-20, 2 C16
  int32_t video = 0;               // 0 PAL, 1 NTSC
  const char* filename = nullptr;  // the argument at which the pass stopped
  // -u: where to list the pulses that blind spots may have spoiled; nullptr: nowhere.
  const char* uncertain_list = nullptr;
  // -d: measure the blind spots of this PC for this many seconds instead of recording.
  int32_t dry_run_seconds = 0;
  // -p: how many times the tape is recorded; the passes are merged into one file.
  int32_t passes = 1;
  // -p auto: passes until nothing is uncertain, `passes` at most; the user may end sooner.
  bool auto_passes = false;
  // -r: also write the raw capture, every pulse at 2 MHz, as NAME.DMP beside NAME.TAP.
  bool raw_file = false;
  // -a: the port by hand, in place of the LPT of the BIOS table.
  std::optional<HandPort> hand_port;
};

// Sets the program-wide settings from the arguments (argv[0] is the program's name) and
// returns the run's. Prints preset messages and the lptnum line as it reads them; ends the
// program (ExitError) with the usage text or the buffer-size message.
RunOptions option_pass(int argc, const char* const* argv);

// 1 when the strings are equal ignoring the case of ASCII letters, else 0.
int argcmp(const char* arg, const char* name);

// Reads a decimal number: leading white space, an optional sign, digits up to the first
// non-digit. No digits read as 0; values beyond 32 bits are clamped to the nearest limit.
int32_t read_decimal(const char* text);

// The usage text: the fourteen lines of the original program, then one per newer option.
const std::string& usage_text();

// Writes the usage text to standard error and ends the program with exit code 1.
[[noreturn]] void usage();

}  // namespace dubrec
