// The check's findings as the members of one JSON object, for scripts. Lengths are given
// in TAP units (8 cycles) and microseconds, times in seconds of tape.
#pragma once

#include "check/json_writer.h"
#include "check/tape_check.h"

namespace dubrec {

// Writes the members (keys and values) into the object that `json` has open.
void write_report_members(JsonWriter& json, const TapeReport& r);

}  // namespace dubrec
