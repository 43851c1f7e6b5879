// Tapes made by the rules of the ROM formats, with the faults the check must find: whole
// tapes in cycles, and the places of their copies, so that a test can break a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "check/tape_check.h"
#include "sim/rom_tape_encoder.h"
#include "sim/ted_tape_encoder.h"
#include "tap/tap_reader.h"

namespace dubrec::test {

struct FixtureTape {
  std::vector<uint64_t> pulses;  // cycles
  uint32_t clock_hz = kTapClockHz[0][0];
  uint8_t platform = 0;
  uint8_t video = 0;
  bool half_waves = false;
  // Pulse index of the first marker of each copy, in tape order.
  std::vector<size_t> copy_starts;

  PulseTrain train() const { return {pulses, clock_hz, platform, half_waves}; }
  // Entries per wave: 2 for half waves.
  size_t per_wave() const { return half_waves ? 2 : 1; }
  // The index of wave `wave` of byte `byte` (countdown included) of copy `copy`.
  size_t wave_index(size_t copy, size_t byte, size_t wave) const {
    return copy_starts[copy] + (byte * 20 + wave) * per_wave();
  }
  // Swaps the two waves of data bit `bit` (8: the check bit) of a byte.
  void swap_bit(size_t copy, size_t byte, int bit) {
    size_t a = wave_index(copy, byte, 2 + size_t(bit) * 2);
    for (size_t k = 0; k < per_wave(); ++k)
      std::swap(pulses[a + k], pulses[a + per_wave() + k]);
  }
};

// Pilot lengths of the C64 ROM: header (~10.6 s) and data (~2.1 s) copies; a pause of
// about a third of a second while the motor stops between the header pair and the data.
inline constexpr uint32_t kHeaderPilot = 27136;
inline constexpr uint32_t kDataPilot = 5376;
inline constexpr double kMotorPauseSeconds = 0.33;

inline std::vector<uint8_t> fixture_bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& v : b) {
    x = x * 1103515245u + 12345u;
    v = uint8_t(x >> 16);
  }
  return b;
}

// C64 and VIC-20 tapes.
class CbmTapeBuilder {
 public:
  CbmTapeBuilder(RomWaveLengths lengths, uint32_t clock_hz, uint8_t platform, uint8_t video = 0)
      : e_(lengths), clock_hz_(clock_hz), platform_(platform), video_(video) {}

  // A block with its repeat; the repeat may hold other bytes.
  void block(uint32_t pilot, const std::vector<uint8_t>& data,
             const std::optional<std::vector<uint8_t>>& repeat = std::nullopt) {
    e_.pilot(pilot);
    starts_.push_back(e_.pulses().size());
    e_.copy(kRomCountdownFirst, data);
    e_.pilot(kRomInterCopyGap);
    starts_.push_back(e_.pulses().size());
    e_.copy(kRomCountdownRepeat, repeat.value_or(data));
    e_.pilot(kRomTrailer);
  }
  void program(const char* name, uint16_t start, const std::vector<uint8_t>& data) {
    block(kHeaderPilot, rom_header_block(kTypeProgram, start, uint16_t(start + data.size()), name));
    e_.pause(uint64_t(kMotorPauseSeconds * clock_hz_));
    block(kDataPilot, data);
  }
  void pause(double seconds) { e_.pause(uint64_t(seconds * clock_hz_)); }

  FixtureTape tape() const {
    FixtureTape t{e_.pulses(), clock_hz_, platform_, video_, false, starts_};
    return t;
  }

 private:
  RomTapeEncoder e_;
  uint32_t clock_hz_;
  uint8_t platform_, video_;
  std::vector<size_t> starts_;
};

// What follows the checksum of a TED copy. The ROM writes one medium dipole; a widely used
// PRG-to-tape encoder writes a byte marker, half waves of $70 $70 and $38 $38, and 79 short
// dipoles; a tape may also have lost the end mark. The TED ROM never reads it.
enum class TedEnd : uint8_t { rom, marker, none };

// C16/Plus4 tapes, as half waves.
class TedTapeBuilder {
 public:
  explicit TedTapeBuilder(uint8_t video = 0, TedEnd end = TedEnd::rom) : video_(video), end_(end) {}

  void block(const std::vector<uint8_t>& data) {
    e_.pilot(kTedPilot);
    starts_.push_back(e_.half_waves().size());
    copy(kRomCountdownFirst, data);
    e_.pilot(kTedTrailer + kTedRepeatLeader);
    starts_.push_back(e_.half_waves().size());
    copy(kRomCountdownRepeat, data);
    e_.pilot(kTedTrailer);
  }
  // Between the pairs the motor stops, and starts again 480 ms before the data pilot.
  void program(const char* name, uint16_t start, const std::vector<uint8_t>& data) {
    block(rom_header_block(kTypeProgram, start, uint16_t(start + data.size()), name));
    e_.pause(uint64_t(0.8 * kTapClockHz[2][video_]));
    block(data);
  }

  FixtureTape tape() const {
    return {e_.half_waves(), kTapClockHz[2][video_], 2, video_, true, starts_};
  }

 private:
  // The encoder with the end form of this tape.
  struct Copier {
    TedTapeEncoder& e;
    TedEnd end;
    void byte(uint8_t value) { e.byte(value); }
    void end_of_data() {
      if (end == TedEnd::rom) {
        e.end_of_data();
      } else if (end == TedEnd::marker) {
        e.dipole(0x70 * 8);
        e.dipole(0x38 * 8);
        e.pilot(79);
      }
    }
  };
  void copy(uint8_t countdown_start, const std::vector<uint8_t>& data) {
    Copier c{e_, end_};
    write_rom_copy(c, countdown_start, data);
  }

  TedTapeEncoder e_;
  uint8_t video_;
  TedEnd end_;
  std::vector<size_t> starts_;
};

// The same waves as full waves, each half wave joined with the next: a TED tape in a
// version 1 file.
inline FixtureTape as_full_waves(FixtureTape t) {
  std::vector<uint64_t> waves;
  for (size_t i = 0; i + 1 < t.pulses.size(); i += 2)
    waves.push_back(t.pulses[i] + t.pulses[i + 1]);
  for (size_t& s : t.copy_starts)
    s /= 2;
  t.pulses = std::move(waves);
  t.half_waves = false;
  return t;
}

}  // namespace dubrec::test
