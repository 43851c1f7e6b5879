// The body hooks of the formats whose blocks are not [start][end][data][check].
#pragma once

#include <span>

#include "check/turbo/scan.h"

namespace dubrec {

// Novaload: a header with the name, then the data in chunks of 256, each after a running
// sum; Novaload Special: pages of 256 with their own sums, back to back.
bool read_novaload_file(TurboBody& body);
bool read_novaload_special(TurboBody& body);
// Ocean/Imagine: pages of 256 after one pilot, no checksum.
bool read_ocean_pages(TurboBody& body);
// Turbo Tape: a header block with the name and addresses, then a data block with its XOR.
bool read_turbo_tape(TurboBody& body);
// Visiload: a chain of blocks whose framing the blocks themselves change.
bool read_visiload_chain(TurboBody& body);
// Bleepload and Bleepload Special: chains of blocks, each with its own short pilot.
bool read_bleepload(TurboBody& body);
bool read_bleepload_special(TurboBody& body);
// Cyberload: format 1's chain of files, or format 2's enciphered block and the format 3
// sub-blocks whose values its code sets.
bool read_cyberload(TurboBody& body);
// Virgin and Hi-Tec: numbered blocks with a screen byte and a run address.
bool read_virgin_block(TurboBody& body);
// Turbo Tape 64 data without a header: read to the pause, confirmed by its XOR.
bool read_turbo_tape_headerless(TurboBody& body);
// Anirog: one block per file, told from a Turbo Tape header by where it ends.
bool read_anirog_block(TurboBody& body);
// Jiffy Load: big-endian addresses and a fixed tail after the data.
bool read_jiffy_load(TurboBody& body);
// Pavloda: bits of one long or two short pulses.
bool read_pavloda(TurboBody& body);
// Super Pavloda: three pulse lengths; a primary sub-block and its secondaries.
bool read_super_pavloda(TurboBody& body);
// Burner's variant: a marker and a run address after the data.
bool read_burner_variant(TurboBody& body);

// Burner: the bit order, pilot byte and sync byte from its loader in the ROM header.
bool read_burner_boot(std::span<const uint8_t> rom_header, TurboFormat& row);
// Cyberload: lengths, pilot and sync from its enciphered first loader.
bool read_cyberload_boot(std::span<const uint8_t> rom_header, TurboFormat& row);
// Burner's variant: the same, a byte before or after.
bool read_burner_variant_boot(std::span<const uint8_t> rom_header, TurboFormat& row);

}  // namespace dubrec
