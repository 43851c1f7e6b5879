// Burner (Mastertronic): blocks of [start LE][end LE][data] without a checksum, whose bit
// order, pilot byte and sync byte the loader in the ROM header sets. The loader is stored
// XORed with $59; the header that carries it loads from $02A7 to $030C, over the vectors.
#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint8_t kProgramType = 3;
constexpr uint32_t kBootStart = 0x02A7, kBootEnd = 0x030C;
constexpr uint8_t kCipher = 0x59;
// Offsets into the header (the tape buffer at $033C).
constexpr size_t kShiftOpcode = 0x83, kPilotByte = 0x88, kSyncByte = 0x93;
constexpr uint8_t kRol = 0x26, kRor = 0x66;

}  // namespace

bool read_burner_boot(std::span<const uint8_t> h, TurboFormat& row) {
  if (h.size() <= kSyncByte || h[0] != kProgramType) return false;
  if (uint32_t(h[1] | h[2] << 8) != kBootStart || uint32_t(h[3] | h[4] << 8) != kBootEnd)
    return false;
  uint8_t shift = h[kShiftOpcode] ^ kCipher;
  if (shift != kRol && shift != kRor) return false;
  row.order = shift == kRol ? BitOrder::msb_first : BitOrder::lsb_first;
  row.pilot = Pilot::byte;
  row.pilot_byte = h[kPilotByte] ^ kCipher;
  row.sync = {uint8_t(h[kSyncByte] ^ kCipher)};
  return true;
}

}  // namespace dubrec
