// How a long pulse is cut up in each TAP version: the rules only, no bytes.
#pragma once

#include <cstdint>

#include "base/units.h"

namespace dubrec {

// Version 0: the number of 0x00 bytes for `value` TAP units, one per started 2500 units
// (what a loop writing a zero and subtracting 2500 while the value is above 0 writes).
constexpr int64_t v0_zero_count(int64_t value) {
  return value > 0 ? (value + kTapV0ZeroUnits - 1) / kTapV0ZeroUnits : 0;
}

// Version 1: calls record(cycles) for each record of a pulse of `cycles` target cycles:
// full records of 0xFFFFFF cycles, then the rest.
template <class Record>
void for_each_v1_record(int64_t cycles, Record&& record) {
  while (cycles != 0) {
    int64_t chunk = cycles > kTapRecordMaxCycles ? kTapRecordMaxCycles : cycles;
    cycles -= chunk;
    record(chunk);
  }
}

// Version 2: as version 1 while more than a full record remains; the rest goes into one
// record after an even number of full records, into two after an odd number (half rounded
// down, then the others). The count of records is therefore always odd, and a half may hold
// 0 cycles.
template <class Record>
void for_each_v2_record(int64_t cycles, Record&& record) {
  for (int64_t k = 1; cycles != 0; ++k) {
    int64_t chunk = cycles > kTapRecordMaxCycles ? kTapRecordMaxCycles
                    : k % 2 != 0                 ? cycles
                                                 : cycles / 2;
    cycles -= chunk;
    record(chunk);
  }
}

}  // namespace dubrec
