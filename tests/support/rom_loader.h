// Decodes pulses in the Commodore ROM tape format back into blocks and bytes, by the rules
// the ROM loader reads them with: pilot, byte marker, 8 bits LSB first, odd parity, the
// end-of-data marker, countdown and XOR checksum. For tests of tapes played and recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dubrec::test {

// Pulses shorter than short_max are short, shorter than medium_max medium, shorter than
// long_max long; the rest (and those below min) break the signal. In cycles; the default
// lies halfway between the C64 lengths 0x30, 0x42 and 0x56 (times 8).
struct RomPulseLimits {
  uint64_t min = 0x18 * 8;
  uint64_t short_max = 0x39 * 8;
  uint64_t medium_max = 0x4C * 8;
  uint64_t long_max = 0x70 * 8;
};

// One copy of a block as read: the pilot before it, its countdown, its bytes.
struct RomCopy {
  size_t first_pulse = 0;  // index of the first pilot pulse
  size_t pilot_pulses = 0;
  std::vector<uint8_t> countdown;  // the first 9 bytes
  std::vector<uint8_t> data;       // the bytes between countdown and checksum
  uint8_t checksum = 0;            // the byte before the end-of-data marker
  bool checksum_ok = false;        // it equals the XOR of data
  bool countdown_ok = false;       // 0x89..0x81 or 0x09..0x01
  bool repeat() const { return !countdown.empty() && countdown[0] == 0x09; }
};

struct RomTape {
  std::vector<RomCopy> copies;
  // Framing and parity faults with the pulse index where they were found; a copy that
  // has one is not in `copies`.
  std::vector<std::string> errors;
};

// `pulses` in cycles. Stray pulses between blocks (silence, noise) are skipped.
RomTape decode_rom_tape(const std::vector<uint64_t>& pulses, RomPulseLimits limits = {});

// The file of a header copy and the data copy after it.
struct RomFile {
  uint8_t type = 0;
  uint16_t start = 0, end = 0;
  std::string name;             // 16 bytes as stored, padding included
  std::vector<uint8_t> header;  // all 192 bytes
  std::vector<uint8_t> data;
};
// The first file of the tape: a header copy followed by a data copy; nullopt if none.
std::optional<RomFile> first_rom_file(const RomTape& tape);

}  // namespace dubrec::test
