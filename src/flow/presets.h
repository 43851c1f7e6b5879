// The recording presets: target machine and video standard in one word.
#pragma once

#include <array>
#include <cstdint>

namespace dubrec {

struct Preset {
  const char* word;
  const char* message;
  uint32_t frequency;  // target clock / 8
  int32_t platform;
  int32_t video;
};

// In the order the option pass tests them: c words first, then v words.
inline constexpr std::array<Preset, 6> kPresets{{
    {"-c64pal", "recording from C64 PAL tape", 123156, 0, 0},
    {"-c64ntsc", "recording from C64 NTSC tape", 127841, 0, 1},
    {"-c16pal", "recording from C16 PAL tape", 110840, 2, 0},
    {"-c16ntsc", "recording from C16 NTSC tape", 111860, 2, 1},
    {"-vicpal", "recording from VIC-20 PAL tape", 138551, 1, 0},
    {"-vicntsc", "recording from VIC-20 NTSC tape", 127841, 1, 1},
}};

}  // namespace dubrec
