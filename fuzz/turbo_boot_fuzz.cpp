// The turbo formats' boot readers on arbitrary ROM programs, and the turbo scan of arbitrary
// pulses after them: no crash, a row that a boot sets up is one the scanner can read, and
// the blocks found lie within the pulses, each after the one before.
//
// Input: bytes 0-1 the length of the program's data (LE), then its 192-byte header, the
// data, and from there on the pulses, one TAP unit a byte (0 is a pause).
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "check/tape_units.h"
#include "check/turbo/format.h"
#include "check/turbo/scan.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kHeaderSize = 192;

void check_row(const dubrec::TurboFormat& row) {
  FUZZ_CHECK(row.pilot != dubrec::Pilot::from_boot, "%s: a boot that sets no pilot", row.name);
  FUZZ_CHECK(row.sync.length <= row.sync.bytes.size(), "%s: sync of %u bytes", row.name,
             unsigned(row.sync.length));
  FUZZ_CHECK(row.block_end == 0 || row.block_end > row.block_start, "%s: blocks %u-%u", row.name,
             row.block_start, row.block_end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  std::span<const uint8_t> in(bytes + 2, size - 2);
  size_t data_length = size_t(bytes[0] | bytes[1] << 8);
  std::span<const uint8_t> header = in.first(std::min(kHeaderSize, in.size()));
  in = in.subspan(header.size());
  std::span<const uint8_t> data = in.first(std::min(data_length, in.size()));
  in = in.subspan(data.size());
  for (const dubrec::TurboFormat& table_row : dubrec::turbo_formats()) {
    dubrec::TurboFormat row = table_row;
    if (row.boot && !header.empty() && row.boot(header, row)) check_row(row);
    row = table_row;
    if (row.program_boot && !header.empty() && !data.empty() && row.program_boot(header, data, row))
      check_row(row);
  }
  std::vector<uint64_t> pulses;
  for (uint8_t u : in)
    pulses.push_back(u ? 8u * u : 985248u / 10);
  dubrec::TapeUnits units(pulses);
  dubrec::WaveRange all{0, pulses.size(), 0, header, data};
  dubrec::TurboScan scan = dubrec::scan_turbo(units, 985248, std::span(&all, 1));
  size_t last_end = 0;
  for (const dubrec::TurboBlock& b : scan.blocks) {
    FUZZ_CHECK(
        b.pilot_wave <= b.first_wave && b.first_wave <= b.end_wave && b.end_wave <= pulses.size(),
        "block waves %zu %zu %zu of %zu", b.pilot_wave, b.first_wave, b.end_wave, pulses.size());
    FUZZ_CHECK(b.pilot_wave >= last_end, "block at %zu before the last's end %zu", b.pilot_wave,
               last_end);
    FUZZ_CHECK(!b.start || !b.end || *b.start < *b.end, "block %u-%u", *b.start, *b.end);
    last_end = b.end_wave;
  }
  return 0;
}
