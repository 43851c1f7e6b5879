// The options of dubrec-sim: the simulated PC and the world around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dubrec {

struct SimOptions {
  // BIOS table changes in the order given: (LPT number, base); base 0 removes the port.
  std::vector<std::pair<int, uint16_t>> lpt_bases;
  std::optional<size_t> memory_limit;  // bytes the simulated PC can give the buffer
  bool help = false;
  // The dubrec arguments after "--", the program name first.
  std::vector<std::string> program_args;
};

// Parses argv of dubrec-sim. On a bad option returns an error text instead.
struct SimOptionsResult {
  SimOptions options;
  std::string error;  // empty when the options are good
};
SimOptionsResult parse_sim_options(int argc, const char* const* argv);

const char* sim_help_text();

}  // namespace dubrec
