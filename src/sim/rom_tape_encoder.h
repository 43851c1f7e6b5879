// Writes pulses in the format of the C64 and VIC-20 ROM tape routines: pilot tones of short
// pulses, bytes framed by a marker and an odd parity bit, blocks with their countdown and
// XOR checksum, each block recorded twice.
#pragma once

#include <cstdint>
#include <vector>

namespace dubrec {

// Pulse lengths in TAP units (8 cycles) as a C64 writes them.
inline constexpr uint8_t kRomShort = 0x30;
inline constexpr uint8_t kRomMedium = 0x42;
inline constexpr uint8_t kRomLong = 0x56;

// The three lengths in cycles. The VIC-20's are $2B, $3F, $53 TAP units.
struct RomWaveLengths {
  uint32_t shrt, medium, lng;
  // As played on a datasette that runs `speed` times as fast as the one that wrote it.
  RomWaveLengths played_at(double speed) const {
    return {uint32_t(shrt / speed + 0.5), uint32_t(medium / speed + 0.5),
            uint32_t(lng / speed + 0.5)};
  }
};
inline constexpr RomWaveLengths kC64RomWaves{kRomShort * 8, kRomMedium * 8, kRomLong * 8};
inline constexpr RomWaveLengths kVic20RomWaves{0x2B * 8, 0x3F * 8, 0x53 * 8};

// Pilot lengths in short pulses: before the first header copy (about 10 s), before the
// first data copy (about 2.6 s), between the two copies of a block, and after the repeat.
inline constexpr uint32_t kRomHeaderPilot = 0x6A00;
inline constexpr uint32_t kRomDataPilot = 0x1A00;
inline constexpr uint32_t kRomInterCopyGap = 0x4F;
inline constexpr uint32_t kRomTrailer = 0x4E;

// The countdown before a block's first copy runs 0x89..0x81, before its repeat 0x09..0x01.
inline constexpr uint8_t kRomCountdownFirst = 0x89;
inline constexpr uint8_t kRomCountdownRepeat = 0x09;
inline constexpr int kRomCountdownLength = 9;

inline constexpr int kRomHeaderSize = 192;
inline constexpr int kRomNameSize = 16;
inline constexpr uint8_t kRomFileTypeBasic = 1;  // relocatable program
inline constexpr uint16_t kBasicStart = 0x0801;

// What the C64, VIC-20 and TED formats share, whatever symbols stand for a bit: the bits of
// a byte LSB first, then the odd parity bit (1 XOR all data bits), each through `bit(one)`.
template <typename WriteBit>
void write_rom_bits(uint8_t value, WriteBit bit) {
  bool parity = true;
  for (int n = 0; n < 8; ++n) {
    bool one = (value >> n) & 1;
    parity ^= one;
    bit(one);
  }
  bit(parity);
}

// One copy of a block through an encoder's byte() and end_of_data(): the countdown from
// `countdown_start`, the bytes, their XOR, the end mark.
template <typename Encoder>
void write_rom_copy(Encoder& e, uint8_t countdown_start, const std::vector<uint8_t>& data) {
  for (int i = 0; i < kRomCountdownLength; ++i)
    e.byte(uint8_t(countdown_start - i));
  uint8_t checksum = 0;
  for (uint8_t b : data) {
    e.byte(b);
    checksum ^= b;
  }
  e.byte(checksum);
  e.end_of_data();
}

class RomTapeEncoder {
 public:
  explicit RomTapeEncoder(RomWaveLengths lengths = kC64RomWaves) : lengths_(lengths) {}

  void pilot(uint32_t short_pulses);
  // Byte marker (long, medium), 8 bits LSB first (0: short, medium; 1: medium, short),
  // then the parity bit: 1 XOR all data bits.
  void byte(uint8_t value);
  // Long, short: no more bytes in this copy.
  void end_of_data();
  // One copy: countdown from `countdown_start`, the bytes, their XOR, the end marker.
  void copy(uint8_t countdown_start, const std::vector<uint8_t>& data);
  // A block as the ROM saves it: pilot, first copy, gap, repeat, trailer.
  void block(uint32_t pilot_pulses, const std::vector<uint8_t>& data);
  // The motor stops: the last wave lasts `cycles` longer, up to the next falling edge.
  void pause(uint64_t cycles);

  // In cycles.
  const std::vector<uint64_t>& pulses() const { return pulses_; }

 private:
  void pulse(uint32_t cycles) { pulses_.push_back(cycles); }
  RomWaveLengths lengths_;
  std::vector<uint64_t> pulses_;
};

// The 192-byte header block of a program file: type, start, end (one past the last
// byte), the name padded with spaces to 16 bytes, spaces to the end.
std::vector<uint8_t> rom_header_block(uint8_t type, uint16_t start, uint16_t end, const char* name);

}  // namespace dubrec
