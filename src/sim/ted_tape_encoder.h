// Writes half waves in the format of the C16/Plus4 (TED) KERNAL: every symbol is a dipole,
// a full wave of two equal halves, in three lengths (short, long, word marker). Bytes are
// framed as on the C64 with the lengths moved up one step: a (word, long) marker, bits LSB
// first (0: short, long; 1: long, short), an odd parity bit. A copy ends with one long
// dipole and no word marker before it.
#pragma once

#include <cstdint>
#include <vector>

namespace dubrec {

// Half-wave lengths in cycles: the ROM's timer reloads 208, 420, 846 plus 4 cycles of set-up.
struct TedHalfWaves {
  uint32_t shrt = 212, lng = 424, word = 850;
};

// Dipoles of the pilot before the first copy of a block (about 7.8 s), and of the trailer
// after each copy. The leader before the repeat is as long as the 6502 stack pointer
// happens to be (1 to 256); 250 is one such.
inline constexpr uint32_t kTedPilot = 16382;
inline constexpr uint32_t kTedTrailer = 194;
inline constexpr uint32_t kTedRepeatLeader = 250;

class TedTapeEncoder {
 public:
  explicit TedTapeEncoder(TedHalfWaves halves = {}) : h_(halves) {}

  void pilot(uint32_t dipoles);
  void byte(uint8_t value);
  // The long dipole that ends a copy.
  void end_of_data();
  // Countdown from `countdown_start`, the bytes, their XOR, the end mark.
  void copy(uint8_t countdown_start, const std::vector<uint8_t>& data);
  // Pilot, first copy, trailer, repeat leader, repeat, trailer.
  void block(const std::vector<uint8_t>& data);
  // The motor stops: the last half lasts `cycles` longer, so the phases stay in step.
  void pause(uint64_t cycles);

  // One dipole of two halves of `half` cycles each.
  void dipole(uint32_t half) {
    halves_.push_back(half);
    halves_.push_back(half);
  }

  // Half waves in cycles, each dipole two entries.
  const std::vector<uint64_t>& half_waves() const { return halves_; }

 private:
  TedHalfWaves h_;
  std::vector<uint64_t> halves_;
};

}  // namespace dubrec
