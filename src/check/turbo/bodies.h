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

// Alien Syndrome: [XOR of the data][end][start][file number][data], addresses high byte first.
bool read_alien_syndrome(TurboBody& body);
// Jetload: the default block, its speed measured on its pilot and sync together.
bool read_jetload(TurboBody& body);
// Microload: [start][two's complement of the size][data][XOR]; its Blue Ribbon variant has
// an execution address after the size.
bool read_microload(TurboBody& body);
bool read_microload_variant(TurboBody& body);
// Accolade: a named header with its own XOR, then the data in sub-blocks of 256, each with
// its XOR.
bool read_accolade(TurboBody& body);
// Audiogenic: [page][256 data][XOR][$01], each block after a pilot of its own.
bool read_audiogenic(TurboBody& body);
// Snakeload 5.0: [file number][start LE][end LE][data][sum]; 5.1: [file number][end][start]
// (high byte first)[data][XOR that counts each page end].
bool read_snakeload50(TurboBody& body);
bool read_snakeload51(TurboBody& body);
// Power Load: no header; the data, bytes that are not loaded, and an XOR over them all.
bool read_power_load(TurboBody& body);
bool read_power_load_boot(std::span<const uint8_t> rom_header, std::span<const uint8_t> rom_data,
                          TurboFormat& row);
// Rack-It: [key][value for $0001][check][end][start] (high byte first)[block number][data,
// each byte XORed with the key]; without the key byte on some tapes. Its pilot, sync, bit
// order, the check's start and the header's kind from the enciphered loader of its boot.
bool read_rackit(TurboBody& body);
bool read_rackit_without_key(TurboBody& body);
bool read_rackit_boot(std::span<const uint8_t> rom_header, std::span<const uint8_t> rom_data,
                      TurboFormat& row);
// Action Replay: an 8-byte header that names the data's lengths, then the data at them.
bool read_action_replay(TurboBody& body);

}  // namespace dubrec
