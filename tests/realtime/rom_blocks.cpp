/*
 * Sorts the copies that a scan under the C64 rules finds into readable blocks and a bare count of
 * broken ones.
 */
#include "realtime/rom_blocks.h"

#include "check/copy_scan.h"
#include "check/rom_format.h"

namespace dubrec::realtime {

RomBlocks find_rom_blocks(const std::vector<uint64_t>& waves) {
  CopyScan scan = scan_copies(waves, kC64Rules);
  RomBlocks found;
  for (const dubrec::RomCopy& c : scan.copies) {
    if (c.bad_bytes || !c.complete) {
      ++found.read_errors;
      continue;
    }
    // A wrong checksum alone does not drop a copy.
    found.blocks.push_back({c.kind == CopyKind::repeat, c.payload, c.checksum_ok});
  }
  return found;
}

}  // namespace dubrec::realtime
