/*
 * Turns running cycle totals into TAP units and writes each pulse as a byte or a long pulse.
 */
#include "support/tap_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tap/tap_writer.h"

namespace dubrec::test {

void write_tap_fixture(const std::string& path, const std::vector<uint64_t>& pulses, int version,
                       int platform, int video) {
  TapWriter w(std::fopen(path.c_str(), "wb"), version);
  w.write_header(platform, video);
  uint64_t cycles = 0, units_written = 0;
  for (uint64_t p : pulses) {
    cycles += p;
    // Two pulses of 212 cycles end at units 216 / 8 = 27 and 428 / 8 = 53, giving 27, then 26.
    uint64_t units = (cycles + 4) / 8 - units_written;
    units_written += units;
    if (units == 0) units = 1;  // a pulse is never written as nothing
    if (units <= 255)
      w.write_pulse_byte(uint8_t(units));
    else
      w.write_longpulse(int64_t(units));
  }
  ASSERT_TRUE(w.finish()) << path;
}

}  // namespace dubrec::test
