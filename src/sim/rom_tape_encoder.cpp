/*
 * Builds a growing list of pulse lengths in cycles. A block runs through pilot() and copy(), and
 * copy() hands this encoder to write_rom_copy, which calls back byte() and end_of_data(). Each
 * call appends, so the order of calls is the order on the tape.
 */
#include "sim/rom_tape_encoder.h"

#include <cstring>

namespace dubrec {

void RomTapeEncoder::pilot(uint32_t short_pulses) {
  for (uint32_t i = 0; i < short_pulses; ++i)
    pulse(lengths_.shrt);
}

void RomTapeEncoder::byte(uint8_t value) {
  pulse(lengths_.lng);
  pulse(lengths_.medium);
  // Two pulses for each of nine bits, parity last, so with the marker a byte takes 20 pulses
  // whatever its value.
  write_rom_bits(value, [this](bool one) {
    pulse(one ? lengths_.medium : lengths_.shrt);
    pulse(one ? lengths_.shrt : lengths_.medium);
  });
}

void RomTapeEncoder::end_of_data() {
  pulse(lengths_.lng);
  pulse(lengths_.shrt);
}

void RomTapeEncoder::copy(uint8_t countdown_start, const std::vector<uint8_t>& data) {
  write_rom_copy(*this, countdown_start, data);
}

void RomTapeEncoder::block(uint32_t pilot_pulses, const std::vector<uint8_t>& data) {
  pilot(pilot_pulses);
  copy(kRomCountdownFirst, data);
  pilot(kRomInterCopyGap);
  copy(kRomCountdownRepeat, data);
  pilot(kRomTrailer);
}

void RomTapeEncoder::pause(uint64_t cycles) {
  // An empty list has no wave to stretch, so the pause becomes a pulse itself.
  if (pulses_.empty())
    pulses_.push_back(cycles);
  else
    pulses_.back() += cycles;
}

std::vector<uint8_t> rom_header_block(uint8_t type, uint16_t start, uint16_t end,
                                      const char* name) {
  std::vector<uint8_t> h(kRomHeaderSize, ' ');
  h[0] = type;
  h[1] = uint8_t(start);
  h[2] = uint8_t(start >> 8);
  h[3] = uint8_t(end);
  h[4] = uint8_t(end >> 8);
  size_t n = std::strlen(name);
  // A longer name is cut at 16 bytes; a shorter one keeps the spaces already there.
  for (size_t i = 0; i < n && i < size_t(kRomNameSize); ++i)
    h[5 + i] = uint8_t(name[i]);
  return h;
}

}  // namespace dubrec
