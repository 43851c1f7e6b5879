// The stand-in port's settings: environment variables named DUBREC_STANDIN_*, since the
// program it is loaded into keeps its command line to itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dubrec::realtime {

inline constexpr char kSettingPrefix[] = "DUBREC_STANDIN_";

// How the stand-in ends the process when it cannot start (the sysexits values, as
// dubrec-sim has them): before the program has done anything.
inline constexpr int kStandinExitUsage = 64;    // a bad setting
inline constexpr int kStandinExitBadTape = 65;  // the TAP file is malformed
inline constexpr int kStandinExitNoTape = 66;   // the TAP file cannot be read

struct StandinSettings {
  std::optional<std::string> tape_path;    // TAPE; none: the built-in demo tape
  int32_t cable = 0;                       // CABLE: c64s (0), xe1541 (2) or xa1541 (3)
  uint32_t read_ns = 1000;                 // READ_NS: busy time of one register access
  int lpt = 1;                             // LPT: the port is /dev/parport<LPT - 1>
  uint64_t base = 0x378;                   // BASE (hex): what the kernel reports for it
  std::string port_kind = "ideal";         // PORT: a row of kPortKinds (hw/sim/port_kind.h)
  std::string irq_cpus = "0";              // IRQ_CPUS: the CPUs that serve the port's IRQ
  uint32_t reaction_ms = 300;              // REACTION_MS: the user's delay before a key
  uint32_t lead_in_ms = 1500;              // LEAD_IN_MS: silence after PLAY
  uint32_t tail_ms = 500;                  // TAIL_MS: silence after the last pulse
  bool running = false;                    // RUNNING (0 or 1): the tape runs at the start
  uint32_t passes = 1;                     // PASSES: how often the user plays the tape
  uint32_t speed_spread_ppm = 0;           // SPEED_SPREAD (percent): motor speed off by up to
  uint32_t start_spread_ms = 0;            // START_SPREAD (ms): start point up to this far in
  uint64_t seed = 1;                       // SEED: of the passes' speeds and start points
  bool real_time_refused = false;          // REAL_TIME (allowed or refused): SCHED_FIFO and RR
  std::optional<std::string> report_path;  // REPORT: key=value lines written at exit
  bool operator==(const StandinSettings&) const = default;
};

struct StandinSettingsResult {
  StandinSettings settings;
  std::string error;  // empty when every setting was good
};

// `environment` holds NAME=value entries, as environ does; those without the prefix are
// not looked at. A name with the prefix that is no setting is an error too: a mistyped
// setting must not leave its default in force unnoticed.
StandinSettingsResult read_standin_settings(const std::vector<std::string>& environment);

// The process's environment as read_standin_settings takes it.
std::vector<std::string> process_environment();

}  // namespace dubrec::realtime
