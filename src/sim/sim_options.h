// The options of dubrec-sim: the simulated PC and the world around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hw/sim/busy_cpu.h"

namespace dubrec {

// Exit codes of dubrec-sim itself, before the program runs (the sysexits values).
inline constexpr int kSimExitUsage = 64;    // bad simulator option
inline constexpr int kSimExitBadTape = 65;  // the TAP file is malformed
inline constexpr int kSimExitNoTape = 66;   // the TAP file cannot be read

struct SimOptions {
  // The tapes, one for each pass (the last for the passes after it); none: the built-in
  // demo tape.
  std::vector<std::string> tape_paths;
  std::optional<int32_t> cable;           // none: the cable the dubrec arguments select
  std::string port_kind = "ideal";        // a row of kPortKinds (hw/sim/port_kind.h)
  bool running = false;                   // the tape runs when the program starts
  uint32_t io_ns = 1000;                  // cost of one port access
  uint32_t reaction_ms = 300;             // the user's delay before pressing a key
  uint32_t lead_in_ms = 1500;             // silence after PLAY before the signal
  uint32_t tail_ms = 500;                 // silence after the signal before the stop
  double speed = 0;                       // virtual time per wall time; 0: unpaced
  std::optional<std::string> screenshot;  // PNG of the final screen
  bool window = false;                    // show the screen live
  // BIOS table changes in the order given: (LPT number, base); base 0 removes the port.
  std::vector<std::pair<int, uint16_t>> lpt_bases;
  std::optional<size_t> memory_limit;  // bytes the simulated PC can give the buffer
  double stalls_per_second = 0;        // blind spots: random jumps of the virtual clock
  uint32_t stall_max_us = 300;         // the longest of them
  uint64_t seed = 1;                   // for the stalls: the same seed, the same stalls
  double jitter_units = 0;             // a badly set head: spread of each pulse, TAP units
  // Busy processes on the capture's CPU (hw/sim/busy_cpu.h), and the capture's form there;
  // -1: the CPU is the capture's alone.
  int busy_processes = -1;
  CaptureForm busy_form = CaptureForm::give_way;
  // Passes after the first start up to this far into the tape, and run at a motor speed up
  // to this far off the nominal one.
  uint32_t pass_start_spread_ms = 500;
  uint32_t pass_speed_spread_ppm = 10000;
  // Asked for this pass (2 to 9), the user presses a key instead of PLAY; 0: never.
  uint32_t key_at_pass = 0;
  bool help = false;
  bool version = false;
  // The dubrec arguments after "--", the program name first.
  std::vector<std::string> program_args;

  bool operator==(const SimOptions&) const = default;
};

// Parses argv of dubrec-sim. On a bad option returns an error text instead.
struct SimOptionsResult {
  SimOptions options;
  std::string error;  // empty when the options are good
};
SimOptionsResult parse_sim_options(int argc, const char* const* argv);

const char* sim_help_text();

}  // namespace dubrec
