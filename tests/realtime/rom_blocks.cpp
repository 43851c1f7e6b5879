#include "realtime/rom_blocks.h"

#include "support/rom_loader.h"

namespace dubrec::realtime {

RomBlocks find_rom_blocks(const std::vector<uint64_t>& waves) {
  test::RomTape tape = test::decode_rom_tape(waves);
  RomBlocks found;
  for (const test::RomCopy& c : tape.copies)
    found.blocks.push_back({c.repeat(), c.data, c.checksum_ok});
  found.read_errors = tape.errors.size();
  return found;
}

}  // namespace dubrec::realtime
