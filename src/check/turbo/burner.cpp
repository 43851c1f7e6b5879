// Burner (Mastertronic): blocks of [start LE][end LE][data] without a checksum, whose bit
// order, pilot byte and sync byte the loader in the ROM header sets. The loader is stored
// XORed with $59; the header that carries it loads from $02A7 to $030C, over the vectors.
// Its variant keeps those three a byte before or after, and ends each block with a marker
// ($00 on the last) and the address to run.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint8_t kProgramType = 3;
constexpr uint32_t kBootStart = 0x02A7, kBootEnd = 0x030C;
constexpr uint8_t kCipher = 0x59;
constexpr uint8_t kRol = 0x26, kRor = 0x66;

// Offsets into the header (the tape buffer at $033C): the shift opcode, then the pilot byte
// 5 bytes and the sync byte 16 bytes after it.
constexpr size_t kShiftOpcode = 0x83;
constexpr size_t kVariantShiftOpcodes[] = {0x82, 0x84};
constexpr size_t kPilotAfterShift = 5, kSyncAfterShift = 16;

bool is_burner_header(std::span<const uint8_t> h) {
  return h.size() > 0x94 && h[0] == kProgramType && uint32_t(h[1] | h[2] << 8) == kBootStart &&
         uint32_t(h[3] | h[4] << 8) == kBootEnd;
}

// Reads the loader's values around the shift opcode at `at`; false if there is none.
bool read_values_at(std::span<const uint8_t> h, size_t at, TurboFormat& row) {
  uint8_t shift = h[at] ^ kCipher;
  if (shift != kRol && shift != kRor) return false;
  row.order = shift == kRol ? BitOrder::msb_first : BitOrder::lsb_first;
  row.pilot = Pilot::byte;
  row.pilot_byte = h[at + kPilotAfterShift] ^ kCipher;
  row.sync = {uint8_t(h[at + kSyncAfterShift] ^ kCipher)};
  return true;
}

}  // namespace

bool read_burner_boot(std::span<const uint8_t> h, TurboFormat& row) {
  return is_burner_header(h) && read_values_at(h, kShiftOpcode, row);
}

bool read_burner_variant_boot(std::span<const uint8_t> h, TurboFormat& row) {
  if (!is_burner_header(h)) return false;
  for (size_t at : kVariantShiftOpcodes)
    if (read_values_at(h, at, row)) return true;
  return false;
}

// [start LE][end LE][data][marker][run LE], the run address once more after the marker of
// the last block ($00), whose last pulse is often lost.
bool read_burner_variant(TurboBody& body) {
  if (!body.addresses_data_check()) return false;
  TurboReader& in = body.in;
  if (in.cut_off()) return true;
  TurboReader ahead = in;
  std::optional<uint8_t> marker = ahead.byte();
  uint8_t run[2];
  if (!marker || !ahead.bytes(run) || ahead.read_errors() > in.read_errors()) return true;
  in = ahead;
  if (*marker == 0 && ahead.bytes(run) && ahead.read_errors() == in.read_errors()) in = ahead;
  return true;
}

}  // namespace dubrec
