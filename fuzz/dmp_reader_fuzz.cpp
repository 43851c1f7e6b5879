// The DMP reader on arbitrary bytes: no crash; a file it accepts has pulses that account for
// its samples, and converts into TAP values of every version it can give, and into cycles
// that the tape check takes as dubrec-check would.
#include <cstdint>
#include <vector>

#include "check/tape_check.h"
#include "fuzz_check.h"
#include "tap/dmp_format.h"
#include "tap/dmp_reader.h"
#include "tap/dmp_to_tap.h"

namespace {

// Tries every frequency with every version and both long-pulse rules, whatever platform and video
// the file's header names. The expected number of values depends on neither the frequency nor the
// rule.
void check_values(const dubrec::DmpFile& dmp) {
  for (uint32_t freq : {123156u, 110840u, 138551u})
    for (int32_t version = 0; version <= 2; ++version) {
      // Version 2 holds half waves, which a file of full waves cannot supply.
      if (version == 2 && !dmp.half_waves) continue;
      for (dubrec::LongPulseRule rule :
           {dubrec::LongPulseRule::kByTurns, dubrec::LongPulseRule::kWhole}) {
        std::vector<int64_t> values = dubrec::dmp_tap_values(dmp, freq, version, rule);
        // Versions 0 and 1 take two half waves per value, and an odd one at the end adds no value
        // of its own unless it is the only one: 4 counts give 2, 5 give 3 - 1 = 2, 1 gives 1.
        size_t want = dmp.half_waves && version != 2
                          ? (dmp.counts.size() + 1) / 2 -
                                (dmp.counts.size() % 2 == 1 && dmp.counts.size() > 1)
                          : dmp.counts.size();
        FUZZ_CHECK(values.size() == want, "%zu values from %zu pulses", values.size(),
                   dmp.counts.size());
        // A zero byte in TAP data marks a long pulse, so no value may be 0.
        for (int64_t v : values)
          FUZZ_CHECK(v >= 1, "TAP value %lld", (long long)v);
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  dubrec::DmpReadResult r = dubrec::parse_dmp(bytes, "fuzz.dmp");
  if (!r.dmp) {
    FUZZ_CHECK(r.error.rfind("fuzz.dmp: ", 0) == 0, "error without the name: %s", r.error.c_str());
    return 0;
  }
  const dubrec::DmpFile& dmp = *r.dmp;
  FUZZ_CHECK(dmp.version <= 1 && dmp.platform <= 2 && dmp.video <= 1 && dmp.rate > 0,
             "header %u/%u/%u/%u", dmp.version, dmp.platform, dmp.video, dmp.rate);
  // The test for width >= 1 must stay ahead of the remainder, since fewer than 8 bits would make
  // it divide by zero.
  size_t width = dmp.bits / 8;
  FUZZ_CHECK(width >= 1 && width <= 4 && (size - dubrec::kDmpHeaderSize) % width == 0,
             "%u bits, %zu bytes", dmp.bits, size);
  // A pulse needs at least one whole sample, so samples bound the pulses from above.
  FUZZ_CHECK(dmp.counts.size() <= (size - dubrec::kDmpHeaderSize) / width, "%zu pulses",
             dmp.counts.size());
  check_values(dmp);
  // Here half waves stay unpaired: one cycle length for each count.
  dubrec::TapFile tap = dubrec::dmp_as_tap_file(dmp);
  FUZZ_CHECK(tap.pulses.size() == dmp.counts.size(), "%zu cycles of %zu pulses", tap.pulses.size(),
             dmp.counts.size());
  dubrec::TapeReport report =
      dubrec::check_tape({tap.pulses, tap.header.clock_hz, tap.header.platform, tap.half_wave()});
  uint64_t total = 0;
  for (uint64_t p : tap.pulses)
    total += p;
  FUZZ_CHECK(report.total_cycles == total, "tape of %llu cycles, pulses of %llu",
             (unsigned long long)report.total_cycles, (unsigned long long)total);
  return 0;
}
