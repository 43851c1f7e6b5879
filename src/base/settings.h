// The recording settings. The option pass writes them; everything else only reads.
#pragma once

#include <cstdint>

#include "base/units.h"

namespace dubrec {

inline constexpr int32_t kDefaultCable = 0;
inline constexpr int32_t kDefaultTapVersion = 1;
inline constexpr uint32_t kDefaultFrequency = 123156;  // C64 PAL: 985248 Hz / 8
inline constexpr uint32_t kDefaultBufferSize = 4 * kMegabyte;
inline constexpr int32_t kDefaultLpt = 1;

// Program-wide settings, read directly by the capture loops, the plot and the TAP writer.
inline int32_t cable = kDefaultCable;             // 0 C64S, 1 X1541, 2 XE1541, 3 XA1541
inline int32_t tapvers = kDefaultTapVersion;      // 0, 1 or 2 (2: half waves)
inline uint32_t frequency = kDefaultFrequency;    // TAP units per second
inline uint32_t buffersize = kDefaultBufferSize;  // capture buffer bytes

inline void reset_program_settings() {
  cable = kDefaultCable;
  tapvers = kDefaultTapVersion;
  frequency = kDefaultFrequency;
  buffersize = kDefaultBufferSize;
}

}  // namespace dubrec
