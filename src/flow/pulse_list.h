// The list of uncertain pulses that the recorder writes with -u, read back to be drawn:
// '#' lines are comments, blank lines nothing, every other line
// "<pulse index> <start on the tape in s> <by up to this many TAP units>", the index from 0
// over the pulses in the order of the TAP file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dubrec {

struct PulseList {
  std::vector<size_t> indices;  // in the order of the list
  std::string error;            // empty when the whole list was read; names the line
};

// `name` is the file's name in error texts: "name:3: ...".
PulseList parse_pulse_list(std::string_view text, const std::string& name);
PulseList read_pulse_list(const std::string& path);

}  // namespace dubrec
