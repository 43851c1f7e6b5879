// A raw tape dump turned into TAP data: the pulses of a DMP file in TAP units of any
// machine, or in cycles of the machine its header names.
#pragma once

#include <cstdint>
#include <vector>

#include "tap/dmp_reader.h"
#include "tap/tap_reader.h"

namespace dubrec {

// How a pulse longer than a turn of the timer (a silence) becomes TAP units.
enum class LongPulseRule : uint8_t {
  // Turn by turn, each turn rounded on its own, as the conversion of a C64S capture (and of
  // every version 2 file) sums them.
  kByTurns,
  // Whole, as the X cables' full waves take them.
  kWhole,
};

// The TAP value of a pulse of `ticks` timer ticks at `freq` TAP units per second: at least 1.
int64_t tap_value_of_ticks(uint64_t ticks, uint32_t freq, LongPulseRule rule);

// The fewest ticks that give `value` TAP units turn by turn (kByTurns), or as near as ticks
// come: the length to keep of a silence whose ticks are no longer known, only its value.
uint64_t ticks_of_value_by_turns(int64_t value, uint32_t freq);

// The pulses of `dmp` as the values of a TAP file of `version` at `freq`: each sample's
// length back in timer ticks (exact for a file at 2 MHz), then as the recording converts
// ticks. Half waves are joined in pairs, from the first, for a version 0 or 1 file; a last
// half without a partner joins the wave before it. `dmp` holds half waves or version is not
// 2 (a full wave has no halves to give).
std::vector<int64_t> dmp_tap_values(const DmpFile& dmp, uint32_t freq, int32_t version,
                                    LongPulseRule rule);

// The pulses of `dmp` as a TapFile in cycles of the machine and video standard of its
// header, to the nearest cycle; the header's signature is the DMP's, its version 2 when the
// samples are half waves, else 1.
TapFile dmp_as_tap_file(const DmpFile& dmp);

}  // namespace dubrec
