// The raw tape dump ("DMP") that dedicated tape dumpers write and several analysers read:
// one sample per pulse, in counts of a stated rate, finer than a TAP file's units.
//
// Header, 20 bytes: the 12 characters "DC2N-TAP-RAW"; a version byte (0 or 1); a machine
// byte (0 C64, 1 VIC-20, 2 C16; in version 1 its low 4 bits, and bit 5 set when the samples
// are half waves); a video byte (0 PAL, 1 NTSC); the bits of one sample (8, 16, 24 or 32);
// the counter rate in Hz, 32 bits, lowest byte first. Then the samples, lowest byte first. A
// sample of all ones is continued by the next: a long pulse is a chain of them closed by a
// smaller one.
#pragma once

#include <cstdint>

#include "base/units.h"

namespace dubrec {

inline constexpr char kDmpSignature[] = "DC2N-TAP-RAW";
inline constexpr int kDmpSignatureSize = 12;
inline constexpr int kDmpHeaderSize = 20;
inline constexpr int kDmpVersionOffset = 12;
inline constexpr int kDmpMachineOffset = 13;
inline constexpr int kDmpVideoOffset = 14;
inline constexpr int kDmpBitsOffset = 15;
inline constexpr int kDmpRateOffset = 16;
// The highest version whose header this program knows.
inline constexpr uint8_t kDmpNewestVersion = 1;
// Machine byte of version 1: the samples are half waves.
inline constexpr uint8_t kDmpHalfWaveFlag = 0x20;
inline constexpr uint8_t kDmpMachineMask = 0x0F;

// What this program writes: what every reader of the format takes (16-bit samples at
// 2 MHz), in version 1 so that half waves can say so.
inline constexpr uint8_t kDmpWrittenVersion = 1;
inline constexpr uint8_t kDmpWrittenBits = 16;
inline constexpr uint32_t kDmpWrittenRate = 2000000;
inline constexpr uint32_t kDmpWrittenChainSample = 0xFFFF;

// Timer ticks to counts at 2 MHz, to the nearest. A count is shorter than a tick
// (2000000 > 1193182), so no two tick values share a count and dmp_counts_to_ticks gives
// the ticks back exactly.
constexpr uint64_t dmp_ticks_to_counts(uint64_t ticks) {
  return (ticks * kDmpWrittenRate + kTimerHalfHz) / kTimerHz;
}

// The longest pulse taken from a file, in timer ticks (about 170 days; a capture holds at
// most 2^26 entries of a turn each, 2^42 ticks): a foreign file's chains and rate may give
// any length, and the products of the conversion must stay in 64 bits.
inline constexpr uint64_t kDmpMaxTicks = uint64_t(1) << 44;

// Counts at `rate` to timer ticks, to the nearest (halves up), at most kDmpMaxTicks.
constexpr uint64_t dmp_counts_to_ticks(uint64_t counts, uint32_t rate) {
  unsigned __int128 ticks = ((unsigned __int128)counts * kTimerHz + rate / 2) / rate;
  return ticks > kDmpMaxTicks ? kDmpMaxTicks : uint64_t(ticks);
}

}  // namespace dubrec
