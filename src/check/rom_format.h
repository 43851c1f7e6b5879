// The two Commodore ROM tape formats as the check reads them: the C64 and VIC-20 format
// (one routine, different lengths) and the C16/Plus4 (TED) format. Both frame a byte the
// same way in terms of three wave classes, short, medium and long: a marker (long,
// medium), 8 bits LSB first (0: short, medium; 1: medium, short) and an odd parity bit.
// They differ in the lengths, in the end mark after the checksum, and in how the ROM knows
// that a block has ended.
#pragma once

#include <array>
#include <cstdint>

namespace dubrec {

enum class RomFormat : uint8_t { cbm, ted };

enum WaveClass : uint8_t { kShort = 0, kMedium = 1, kLong = 2, kMisfit = 3 };

// Two waves as one code: first * 4 + second.
constexpr uint8_t pair_code(WaveClass a, WaveClass b) {
  return uint8_t(a * 4 + b);
}
inline constexpr uint8_t kMarkerPair = pair_code(kLong, kMedium);
inline constexpr uint8_t kZeroPair = pair_code(kShort, kMedium);
inline constexpr uint8_t kOnePair = pair_code(kMedium, kShort);

struct RomFormatRules {
  RomFormat format;
  uint8_t platform;       // the TAP header's platform byte of these tapes
  const char* machine;    // short, for texts and JSON
  const char* tape_name;  // the machines whose tapes these are
  // The nominal full waves in cycles, as the machine's ROM writes them.
  uint32_t short_cycles, medium_cycles, long_cycles;
  // What stands where a byte marker would: the end of a copy.
  uint8_t end_pair;
  // The C64 and VIC-20 read up to the end mark. The TED reads as many bytes as the block
  // holds (a header's 192, a program's end - start) and the checksum, and never looks at
  // what follows.
  bool reads_by_count;
  // The machine's clock, PAL and NTSC: the cycles above are its.
  std::array<uint32_t, 2> clock_hz;
};

// TAP platform byte 0, 1, 2. Design lengths: C64 $30/$42/$56 and VIC-20 $2B/$3F/$53 TAP
// units; the TED writes dipoles of 2 x 212, 424 and 850 cycles.
inline constexpr RomFormatRules kC64Rules{RomFormat::cbm, 0,
                                          "C64",          "C64",
                                          0x30 * 8,       0x42 * 8,
                                          0x56 * 8,       pair_code(kLong, kShort),
                                          false,          {985248, 1022727}};
inline constexpr RomFormatRules kVic20Rules{
    RomFormat::cbm,           1,     "VIC-20",          "VIC-20", 0x2B * 8, 0x3F * 8, 0x53 * 8,
    pair_code(kLong, kShort), false, {1108405, 1022727}};
// The TED ends a copy with one medium dipole and no long one before it, then its trailer.
inline constexpr RomFormatRules kTedRules{
    RomFormat::ted,  2, "C16", "C16/Plus/4", 424, 848, 1700, pair_code(kMedium, kShort), true,
    {886724, 894886}};

// In the order the check tries them on a tape whose header's platform finds nothing.
inline constexpr std::array<const RomFormatRules*, 3> kAllRules{&kC64Rules, &kVic20Rules,
                                                                &kTedRules};

inline const RomFormatRules& rules_for_platform(uint8_t platform) {
  if (platform == 1) return kVic20Rules;
  if (platform == 2) return kTedRules;
  return kC64Rules;
}

}  // namespace dubrec
