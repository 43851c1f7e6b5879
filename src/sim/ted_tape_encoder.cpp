/*
 * Pilots, markers and bits all reach halves_ through dipole(), and block() chains them into two
 * copies, told apart by their countdowns.
 */
#include "sim/ted_tape_encoder.h"

#include "sim/rom_tape_encoder.h"

namespace dubrec {

void TedTapeEncoder::pilot(uint32_t dipoles) {
  for (uint32_t i = 0; i < dipoles; ++i)
    dipole(h_.shrt);
}

void TedTapeEncoder::byte(uint8_t value) {
  dipole(h_.word);
  dipole(h_.lng);
  // With the default lengths either bit lasts 1272 cycles (848 + 424), so its value shifts nothing
  // after it.
  write_rom_bits(value, [this](bool one) {
    dipole(one ? h_.lng : h_.shrt);
    dipole(one ? h_.shrt : h_.lng);
  });
}

void TedTapeEncoder::end_of_data() {
  dipole(h_.lng);
}

void TedTapeEncoder::copy(uint8_t countdown_start, const std::vector<uint8_t>& data) {
  write_rom_copy(*this, countdown_start, data);
}

void TedTapeEncoder::block(const std::vector<uint8_t>& data) {
  pilot(kTedPilot);
  copy(kRomCountdownFirst, data);
  pilot(kTedTrailer + kTedRepeatLeader);
  copy(kRomCountdownRepeat, data);
  pilot(kTedTrailer);
}

void TedTapeEncoder::pause(uint64_t cycles) {
  // A separate entry would swap low and high for every half after it.
  if (halves_.empty())
    halves_.push_back(cycles);
  else
    halves_.back() += cycles;
}

}  // namespace dubrec
