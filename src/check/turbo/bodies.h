// The body hooks of the formats whose blocks are not [start][end][data][check].
#pragma once

#include <span>

#include "check/turbo/scan.h"

namespace dubrec {

// Novaload: a header with the name, then the data in chunks of 256, each after a running
// sum; Novaload Special: pages of 256 with their own sums, back to back.
bool read_novaload_file(TurboBody& body);
bool read_novaload_special(TurboBody& body);
// Ocean/Imagine: a chain of pages of 256 after one pilot, in any order, no checksum.
bool read_ocean_pages(TurboBody& body);
// Turbo Tape: a header block with the name and addresses, then a data block with its XOR.
bool read_turbo_tape(TurboBody& body);
// Visiload: a chain of blocks whose framing the blocks themselves change.
bool read_visiload_chain(TurboBody& body);
// Bleepload and Bleepload Special: chains of blocks, each with its own short pilot.
bool read_bleepload(TurboBody& body);
bool read_bleepload_special(TurboBody& body);

// Burner: the bit order, pilot byte and sync byte from its loader in the ROM header.
bool read_burner_boot(std::span<const uint8_t> rom_header, TurboFormat& row);

}  // namespace dubrec
