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

}  // namespace dubrec::test
