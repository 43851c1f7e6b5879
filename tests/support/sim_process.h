// dubrec-sim as a process in a temporary folder: simulator options, then dubrec's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace dubrec::test {

// dubrec-sim with its own options, then "--" and the dubrec arguments.
inline std::vector<std::string> sim_command(const std::vector<std::string>& sim_args,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> argv{DUBREC_SIM_BIN};
  argv.insert(argv.end(), sim_args.begin(), sim_args.end());
  argv.push_back("--");
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs in `dir`; `input` is standard input (nullopt: closed).
inline ProcessOptions in_dir(const TempDir& dir, std::optional<std::string> input = "") {
  ProcessOptions o;
  o.cwd = dir.path();
  o.input = std::move(input);
  return o;
}

inline ProcessResult run_sim(const TempDir& dir, const std::vector<std::string>& sim_args,
                             const std::vector<std::string>& args,
                             std::optional<std::string> input = "", std::string shell_prefix = "") {
  ProcessOptions o = in_dir(dir, std::move(input));
  o.shell_prefix = std::move(shell_prefix);
  return run_process(sim_command(sim_args, args), o);
}

}  // namespace dubrec::test
