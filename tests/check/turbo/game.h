// A game tape as the check tests use it: a ROM boot, then blocks of several turbo formats,
// each written by its own rules (fixtures.h).
#pragma once

#include <cstdint>
#include <vector>

#include "check/fixture_tapes.h"
#include "check/turbo/fixtures.h"

namespace dubrec::test {

// With `bad_block`, one data bit of the Novaload file is the other bit's length.
inline std::vector<uint64_t> turbo_game_tape(bool bad_block = false, bool with_boot = true) {
  std::vector<uint64_t> tape;
  if (with_boot) {
    CbmTapeBuilder boot(kC64RomWaves, kTapClockHz[0][0], 0);
    boot.program("GAME BOOT", 0x0801, fixture_bytes(100, 3));
    tape = boot.tape().pulses;
  }
  TurboWriter nova(0x24, 0x56, false);
  nova.pause(0.5);
  size_t bit = novaload_file(nova, "GAME", 0x0801, fixture_bytes(600, 1));
  if (bad_block) nova.pulses()[bit + 9] = nova.pulses()[bit + 9] == 0x24 * 8 ? 0x56 * 8 : 0x24 * 8;
  novaload_special(nova, 0x40, fixture_bytes(512, 2));
  nova.pause(0.3);
  TurboWriter tt(0x1A, 0x28, true);
  turbo_tape_file(tt, "LEVEL 1", 0x1000, fixture_bytes(300, 4));
  tt.pause(0.3);
  TurboWriter free(0x24, 0x42, true);
  freeload_block(free, 0xC000, fixture_bytes(200, 5));
  free.pause(0.3);
  TurboWriter visi(0x25, 0x48, true);
  visiload_chain(visi, {{0x0801, fixture_bytes(200, 6)}, {0x4000, fixture_bytes(50, 7)}});
  visi.pause(0.3);
  for (TurboWriter* w : {&nova, &tt, &free, &visi})
    tape.insert(tape.end(), w->pulses().begin(), w->pulses().end());
  return tape;
}

// A C16 game as its tapes hold it: the boot in the C16's ROM format, then Turbo Tape timed
// by TED timer 2 (210 and 341 ticks), in the forms a TAP file holds it.
enum class C16Form : uint8_t {
  half_waves,  // a C16 file of version 2: each pulse two halves ($0E $0E, $16 $16)
  // The same, with the pause before the turbo blocks stored as one half: their halves pair
  // from the other entry than the boot's.
  half_waves_out_of_step,
  full_waves,            // a C16 file of version 1: TED ticks
  c64_clock,             // a file marked C64, sampled with the C64's clock: 11.1 % larger values
  ted_ticks_marked_c64,  // a file marked C64 whose values are still TED ticks
};
inline FixtureTape c16_turbo_game(C16Form form, const std::vector<uint8_t>& data) {
  TedTapeBuilder boot;
  boot.program("C16 BOOT", 0x1001, fixture_bytes(278, 3));
  FixtureTape t = boot.tape();
  bool halves = form == C16Form::half_waves || form == C16Form::half_waves_out_of_step;
  if (form == C16Form::half_waves_out_of_step)
    t.pulses.push_back(uint64_t(0.1 * kTapClockHz[2][0]));
  if (!halves) t = as_full_waves(t);
  // Full waves of 224 and 352 ticks split in two, or of 210 and 341.
  TurboWriter tt(halves ? 0x1C : 0x1A, halves ? 0x2C : 0x2A, true);
  tt.pause(0.3);
  turbo_tape_file(tt, "C16 GAME", 0x1001, data);
  tt.pause(0.3);
  for (uint64_t p : tt.pulses()) {
    if (halves) {
      t.pulses.push_back(p / 2);
      t.pulses.push_back(p - p / 2);
    } else {
      t.pulses.push_back(p);
    }
  }
  if (form == C16Form::c64_clock) {
    for (uint64_t& p : t.pulses)
      p = (p * kTapClockHz[0][0] + kTapClockHz[2][0] / 2) / kTapClockHz[2][0];
  }
  if (form == C16Form::c64_clock || form == C16Form::ted_ticks_marked_c64) {
    t.clock_hz = kTapClockHz[0][0];
    t.platform = 0;
  }
  return t;
}

}  // namespace dubrec::test
