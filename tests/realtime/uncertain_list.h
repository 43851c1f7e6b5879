// The list of uncertain pulses a recording comes with (dubrec -u FILE): the pulses whose
// length the capture could not vouch for, because it looked away while they passed.
//
// A text file; lines starting with '#' are comments and blank lines are nothing; every
// other line is "<pulse index> <tape time in s> <uncertainty in TAP units>", the index
// 0-based over the pulses in the order the TAP file holds them (a pulse byte or a long
// pulse is one pulse each).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dubrec::realtime {

struct UncertainPulse {
  size_t index = 0;
  double tape_time_s = 0;
  double uncertainty_units = 0;
  bool operator==(const UncertainPulse&) const = default;
};

struct UncertainList {
  std::vector<UncertainPulse> pulses;  // in the order of the file
  std::string error;                   // empty when the whole list was read
};

// `name` appears in the error texts, with the line number: "name:3: ...".
UncertainList parse_uncertain_list(std::string_view text, const std::string& name);
UncertainList read_uncertain_list(const std::string& path);

}  // namespace dubrec::realtime
