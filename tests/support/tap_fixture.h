// TAP files made from pulse trains in cycles, through the product's TapWriter, the way a
// recorder would round them: each pulse ends at the TAP unit nearest to its true end, so
// that rounding errors never add up (a 212-cycle TED half wave becomes 26, 27, 26, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dubrec::test {

void write_tap_fixture(const std::string& path, const std::vector<uint64_t>& pulses, int version,
                       int platform, int video);

}  // namespace dubrec::test
