// The turbo scanner: finds the pilots, syncs and blocks of the formats of turbo_formats() in
// the stretches of a tape that the ROM blocks leave over, reads each block by what its
// header says and checks its checksum. Each format's lengths are stretched to the tape's
// speed, measured on each block's own pilot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check/copy_scan.h"
#include "check/tape_units.h"
#include "check/turbo/block.h"
#include "check/turbo/format.h"
#include "check/turbo/pilot.h"
#include "check/turbo/reader.h"
#include "check/turbo/short_pilots.h"

namespace dubrec {

// Waves [begin, end) to search, `begin_cycles` into the tape, and the payload of the ROM
// header block before them (empty if none), whose loader may have read them; `boot_data`,
// the data block of that header's program, where it loaded.
struct WaveRange {
  size_t begin = 0, end = 0;
  uint64_t begin_cycles = 0;
  std::span<const uint8_t> boot;
  std::span<const uint8_t> boot_data = {};
};

struct TurboScan {
  std::vector<TurboBlock> blocks;   // in tape order
  std::vector<KnownStretch> known;  // pilots, blocks and trailers, in tape order
};

// What a stretch of one tape carries from block to block: the tape's own copy of the table
// (which a block can change, as Visiload's do) and what a later block needs of an earlier
// one.
struct TurboTapeState {
  std::vector<TurboFormat> formats;
  // Turbo Tape: the header (index into the blocks) whose data is still to come.
  std::optional<size_t> open_header;
  // Visiload: the blocks of the chain so far.
  uint32_t chain_blocks = 0;
};

// What a body hook works with: the reader right after the sync, the tape's copy of the
// format, and the blocks found so far.
class TurboBody {
 public:
  TurboBody(TurboReader& in, TurboFormat& format, TurboTapeState& tape,
            std::vector<TurboBlock>& blocks, const TurboBlock& pilot, TurboClasses& classes,
            const PilotSearch& search)
      : in(in),
        format(format),
        tape(tape),
        blocks(blocks),
        next_(pilot),
        classes_(classes),
        search_(search) {}

  TurboReader& in;
  TurboFormat& format;
  TurboTapeState& tape;
  std::vector<TurboBlock>& blocks;

  // A block that starts where the reader is, with the pilot last found.
  TurboBlock begin(const char* kind = "");
  // Ends `b` where the reader is, with the read errors since begin(), and keeps it.
  void keep(TurboBlock b);
  // Reads the `b.size` data bytes and, `with_check`, the byte after them: their XOR, which
  // sets b.checksum (unless the data are cut off).
  void xor_data(TurboBlock& b, bool with_check = true);
  // Reads the default body: [start LE][end LE][data][check]. False if the header cannot be
  // one (the end before the start).
  bool addresses_data_check();
  // A pilot of `byte` (at least `min` of them) and this format's sync, starting within
  // `reach` pulses of the reader. On success the reader is after the sync, reading with the
  // lengths of that pilot, and the next begin() owns it.
  bool next_pilot(uint8_t byte, uint16_t min, size_t reach);
  // Looks ahead without moving: the byte after a pilot of `byte` (at least `min`) and this
  // format's sync, within `reach` pulses of the reader, read with that pilot's lengths.
  std::optional<uint8_t> byte_after_next_pilot(uint8_t byte, uint16_t min, size_t reach) const;
  // Whether the reading stops (a pause, or the stretch's end) within `strays` pulses.
  bool ends_within(size_t strays) const;
  // The tape's clock over the C64's: a format's lengths times this are the tape's units.
  double clock_ratio() const { return search_.clock_ratio; }
  // The format's lengths times this are the tape's (its clock and the speed of the last
  // pilot): for a block that changes its lengths midway.
  double scale() const { return search_.clock_ratio / next_.speed; }

 private:
  TurboBlock next_;  // what the next begin() starts from: format, pilot, speed
  TurboClasses& classes_;
  const PilotSearch& search_;
};

// After the sync bit of a bit pilot, or after a byte pilot: the format's sync bytes. The
// reader is after them on success.
bool read_sync(TurboReader& in, const TurboFormat& f);

// Each range on its own: a chain of blocks does not reach from one into the next.
TurboScan scan_turbo(const TapeUnits& tape, uint32_t clock_hz, std::span<const WaveRange> ranges);

}  // namespace dubrec
