// How much tape a capture buffer holds: said when a capture filled it, so that the user
// knows which -b takes the whole tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/entry_layout.h"

namespace dubrec {

// After "Buffer full, recording stopped": how many minutes of this tape the buffer of
// `size` bytes held at the rate it filled, and which -b holds a side of a C90 (45 minutes)
// at that rate. A whole line; "" when the capture holds no tape time.
std::string buffer_full_line(const uint8_t* buffer, int32_t intervals, size_t size,
                             const EntryLayout& layout);

}  // namespace dubrec
