// Timer turns that a long blind spot took out of a capture, put back.
//
// The entries hold 16 bits of a count that turns every 65536 ticks (55 ms); the capture loop
// stores a wrap marker for each turn without an edge, but not while the PC looks away. When
// it looked away for longer than a turn, the interval across the spot comes out shorter than
// the tape by whole turns, and so does the tape's time from there on: a merge of passes would
// squeeze the other passes' waves into the time this one lost. The machine timed the spot
// with its own clock, which also drives the count, so the turns can be counted again.
#pragma once

#include <cstdint>

#include "base/blind_spot.h"

namespace dubrec {

struct RestoredTurns {
  uint8_t* end = nullptr;  // the new end of the entries
  uint64_t turns = 0;      // turns put back
  uint32_t intervals = 0;  // intervals mended
  uint32_t unsure = 0;     // intervals whose turns did not add up, or found no room
};

// Mends the entries of `buffer` up to `end` in place: where the spots of `log` show an
// interval that lasted whole turns longer than its entries say, it puts in the wrap markers
// the capture would have stored then, as far as they fit below `limit`. The spots' entry
// numbers move on with the entries. An interval whose time does not come out as its entries'
// plus whole turns stays as it is; its pulse is uncertain by the spot's window all the same.
RestoredTurns restore_lost_turns(uint8_t* buffer, uint8_t* end, const uint8_t* limit,
                                 BlindSpotLog& log);

}  // namespace dubrec
