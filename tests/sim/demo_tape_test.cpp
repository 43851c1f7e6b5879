// The built-in demo tape is a C64 tape: the ROM loader's rules read it back.
#include "sim/demo_tape.h"

#include <gtest/gtest.h>

#include "sim/rom_tape_encoder.h"
#include "support/hex_dump.h"
#include "support/rom_loader.h"

namespace dubrec {
namespace {

using test::decode_rom_tape;
using test::hex_dump;

// The program as a C64 holds it at $0801 after typing it in, byte by byte.
const std::vector<uint8_t> kTypedIn = {
    0x1B, 0x08, 0x0A, 0x00, 0x99, 0x20, 0x22,                        // -> $081B, 10, PRINT ␠ "
    'H',  'E',  'L',  'L',  'O',  ' ',  'F',  'R',  'O',  'M', ' ',  //
    'D',  'U',  'B',  'R',  'E',  'C',  0x22, 0x00,                  // " end of line
    0x24, 0x08, 0x14, 0x00, 0x89, 0x20, 0x31, 0x30, 0x00,            // -> $0824, 20, GOTO ␠ 10
    0x00, 0x00};                                                     // end of program

TEST(DemoTape, ProgramIsTokenisedBasicAt0801) {
  EXPECT_EQ(demo_program(), kTypedIn) << hex_dump(demo_program());
}

TEST(DemoTape, DecodesByTheRomLoaderRules) {
  TapeSignal tape = demo_tape();
  EXPECT_EQ(tape.clock_hz, 985248u);
  EXPECT_FALSE(tape.half_wave);
  test::RomTape rom = decode_rom_tape(tape.pulses);
  ASSERT_TRUE(rom.errors.empty()) << rom.errors.front();
  ASSERT_EQ(rom.copies.size(), 4u) << "header, its repeat, data, its repeat";

  const uint8_t countdowns[] = {0x89, 0x09, 0x89, 0x09};
  // The pilot before a repeat is the inter-copy gap; before the data block the header's
  // trailer runs straight into the data pilot.
  const size_t pilots[] = {0x6A00, 0x4F, 0x4E + 0x1A00, 0x4F};
  for (size_t k = 0; k < 4; ++k) {
    const test::RomCopy& c = rom.copies[k];
    SCOPED_TRACE("copy " + std::to_string(k));
    EXPECT_EQ(c.countdown[0], countdowns[k]);
    EXPECT_TRUE(c.countdown_ok) << hex_dump(c.countdown);
    EXPECT_TRUE(c.checksum_ok);
    EXPECT_EQ(c.pilot_pulses, pilots[k]);
  }
  EXPECT_EQ(rom.copies[0].data, rom.copies[1].data);
  EXPECT_EQ(rom.copies[2].data, rom.copies[3].data);

  std::optional<test::RomFile> file = test::first_rom_file(rom);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->type, 1) << "a BASIC program";
  EXPECT_EQ(file->start, 0x0801);
  EXPECT_EQ(file->end, 0x0801 + kTypedIn.size());
  EXPECT_EQ(file->name, "DUBREC DEMO     ");
  for (size_t i = 21; i < 192; ++i)
    ASSERT_EQ(file->header[i], ' ') << "header byte " << i;
  EXPECT_EQ(file->data, kTypedIn) << hex_dump(file->data);

  // The tape ends with the data repeat's trailer.
  size_t after_last = rom.copies[3].first_pulse + rom.copies[3].pilot_pulses;
  EXPECT_GT(tape.pulses.size(), after_last);
  for (size_t i = tape.pulses.size() - 0x4E; i < tape.pulses.size(); ++i)
    ASSERT_EQ(tape.pulses[i], 0x30u * 8);
}

TEST(DemoTape, EncoderFramesABytePulseByPulse) {
  RomTapeEncoder e;
  e.byte(0x81);  // bits 1 0 0 0 0 0 0 1: two ones, so the parity bit is 1
  const uint64_t S = 0x30 * 8, M = 0x42 * 8, L = 0x56 * 8;
  std::vector<uint64_t> want = {L, M, M, S, S, M, S, M, S, M, S, M, S, M, S, M, M, S, M, S};
  EXPECT_EQ(e.pulses(), want);
}

// Pulse index of data bit `bit` of byte `n` of a copy: after the copy's first marker.
size_t bit_pulse(const test::RomCopy& c, size_t n, int bit) {
  return c.first_pulse + c.pilot_pulses + n * 20 + 2 + size_t(bit) * 2;
}

TEST(RomLoaderDecoder, FindsAParityError) {
  TapeSignal tape = demo_tape();
  test::RomTape good = decode_rom_tape(tape.pulses);
  size_t p = bit_pulse(good.copies[2], 12, 3);  // a data byte of the first data copy
  std::swap(tape.pulses[p], tape.pulses[p + 1]);
  test::RomTape bad = decode_rom_tape(tape.pulses);
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_NE(bad.errors[0].find("parity error"), std::string::npos) << bad.errors[0];
  EXPECT_EQ(bad.copies.size(), 3u) << "the broken copy is left out, its repeat is there";
}

TEST(RomLoaderDecoder, FindsAChecksumError) {
  TapeSignal tape = demo_tape();
  test::RomTape good = decode_rom_tape(tape.pulses);
  // Flip a data bit and the parity bit: every byte frames, the XOR no longer matches.
  for (int bit : {0, 8}) {
    size_t p = bit_pulse(good.copies[0], 20, bit);
    std::swap(tape.pulses[p], tape.pulses[p + 1]);
  }
  test::RomTape bad = decode_rom_tape(tape.pulses);
  ASSERT_TRUE(bad.errors.empty()) << bad.errors.front();
  ASSERT_EQ(bad.copies.size(), 4u);
  EXPECT_FALSE(bad.copies[0].checksum_ok);
  EXPECT_TRUE(bad.copies[1].checksum_ok);
}

}  // namespace
}  // namespace dubrec
