// dubrec-sim as a process in a temporary folder: simulator options, then dubrec's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace dubrec::test {

inline ProcessResult run_sim(const TempDir& dir, const std::vector<std::string>& sim_args,
                             const std::vector<std::string>& args,
                             std::optional<std::string> input = "", std::string shell_prefix = "") {
  std::vector<std::string> argv{DUBREC_SIM_BIN};
  argv.insert(argv.end(), sim_args.begin(), sim_args.end());
  argv.push_back("--");
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions opts;
  opts.cwd = dir.path();
  opts.input = std::move(input);
  opts.shell_prefix = std::move(shell_prefix);
  return run_process(argv, opts);
}

}  // namespace dubrec::test
