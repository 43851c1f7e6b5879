// The built-in demo tape is a C64 tape: the ROM loader's rules read it back. And the
// encoders frame bytes as the format facts show.
#include "sim/demo_tape.h"

#include <gtest/gtest.h>

#include "check/tape_check.h"
#include "sim/rom_tape_encoder.h"
#include "sim/ted_tape_encoder.h"
#include "support/hex_dump.h"

namespace dubrec {
namespace {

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
  TapeReport rom = check_tape({tape.pulses, tape.clock_hz, 0, false});
  ASSERT_EQ(rom.blocks.size(), 2u) << "header and data";
  std::vector<const RomCopy*> copies;
  for (const RomBlock& b : rom.blocks) {
    ASSERT_TRUE(b.first && b.repeat);
    copies.push_back(&*b.first);
    copies.push_back(&*b.repeat);
  }

  const CopyKind kinds[] = {CopyKind::first, CopyKind::repeat, CopyKind::first, CopyKind::repeat};
  // The pilot before a repeat is the inter-copy gap; before the data block the header's
  // trailer runs straight into the data pilot.
  const size_t pilots[] = {0x6A00, 0x4F, 0x4E + 0x1A00, 0x4F};
  for (size_t k = 0; k < 4; ++k) {
    const RomCopy& c = *copies[k];
    SCOPED_TRACE("copy " + std::to_string(k));
    EXPECT_EQ(c.kind, kinds[k]);
    EXPECT_TRUE(c.countdown_ok);
    EXPECT_TRUE(c.checksum_ok);
    EXPECT_TRUE(c.good());
    EXPECT_EQ(c.pilot_waves, pilots[k]);
  }
  EXPECT_EQ(copies[0]->payload, copies[1]->payload);
  EXPECT_EQ(copies[2]->payload, copies[3]->payload);

  ASSERT_EQ(rom.files.size(), 1u);
  const RomFileEntry& file = rom.files[0];
  EXPECT_TRUE(file.good);
  EXPECT_EQ(file.type, 1) << "a BASIC program";
  EXPECT_EQ(file.start, 0x0801);
  EXPECT_EQ(file.end, 0x0801 + kTypedIn.size());
  EXPECT_EQ(std::string(file.name.begin(), file.name.end()), "DUBREC DEMO     ");
  const std::vector<uint8_t>& header = rom.blocks[*file.header].payload;
  ASSERT_EQ(header.size(), 192u);
  for (size_t i = 21; i < 192; ++i)
    ASSERT_EQ(header[i], ' ') << "header byte " << i;
  ASSERT_EQ(file.data.size(), 1u);
  EXPECT_EQ(rom.blocks[file.data[0]].payload, kTypedIn)
      << hex_dump(rom.blocks[file.data[0]].payload);

  // The tape ends with the data repeat's trailer.
  EXPECT_GT(tape.pulses.size(), copies[3]->end_wave);
  for (size_t i = tape.pulses.size() - 0x4E; i < tape.pulses.size(); ++i)
    ASSERT_EQ(tape.pulses[i], 0x30u * 8);
  EXPECT_TRUE(rom.unknown.empty());
}

TEST(DemoTape, EncoderFramesABytePulseByPulse) {
  RomTapeEncoder e;
  e.byte(0x81);  // bits 1 0 0 0 0 0 0 1: two ones, so the parity bit is 1
  const uint64_t S = 0x30 * 8, M = 0x42 * 8, L = 0x56 * 8;
  std::vector<uint64_t> want = {L, M, M, S, S, M, S, M, S, M, S, M, S, M, S, M, M, S, M, S};
  EXPECT_EQ(e.pulses(), want);
}

// Pulse index of data bit `bit` of payload byte `n` of a copy: after the countdown.
size_t bit_pulse(const RomCopy& c, size_t n, int bit) {
  return c.first_wave + (9 + n) * 20 + 2 + size_t(bit) * 2;
}

TEST(RomLoaderDecoder, FindsAParityError) {
  TapeSignal tape = demo_tape();
  TapeReport good = check_tape({tape.pulses, tape.clock_hz, 0, false});
  size_t p = bit_pulse(*good.blocks[1].first, 3, 3);  // a data byte of the first data copy
  std::swap(tape.pulses[p], tape.pulses[p + 1]);
  TapeReport bad = check_tape({tape.pulses, tape.clock_hz, 0, false});
  ASSERT_EQ(bad.blocks.size(), 2u);
  const RomCopy& broken = *bad.blocks[1].first;
  EXPECT_EQ(broken.bad_bytes, 1u);
  EXPECT_EQ(broken.bad_positions, std::vector<uint32_t>{3});
  EXPECT_FALSE(broken.good());
  EXPECT_TRUE(bad.blocks[1].repeat->good()) << "its repeat is there";
}

TEST(RomLoaderDecoder, FindsAChecksumError) {
  TapeSignal tape = demo_tape();
  TapeReport good = check_tape({tape.pulses, tape.clock_hz, 0, false});
  // Flip a data bit and the parity bit: every byte frames, the XOR no longer matches.
  for (int bit : {0, 8}) {
    size_t p = bit_pulse(*good.blocks[0].first, 11, bit);
    std::swap(tape.pulses[p], tape.pulses[p + 1]);
  }
  TapeReport bad = check_tape({tape.pulses, tape.clock_hz, 0, false});
  ASSERT_EQ(bad.blocks.size(), 2u);
  EXPECT_EQ(bad.blocks[0].first->bad_bytes, 0u);
  EXPECT_FALSE(bad.blocks[0].first->checksum_ok);
  EXPECT_TRUE(bad.blocks[0].repeat->checksum_ok);
  EXPECT_FALSE(bad.blocks[0].repeat_agrees);
}

// The worked example of the format facts, $A5: bits 1,0,1,0,0,1,0,1 from the lowest, four
// ones, so the check bit is 1.
TEST(TapeEncoders, FrameTheWorkedExampleByte) {
  RomTapeEncoder c64;
  c64.byte(0xA5);
  std::vector<uint64_t> units;
  for (uint64_t p : c64.pulses())
    units.push_back(p / 8);
  EXPECT_EQ(units,
            (std::vector<uint64_t>{0x56, 0x42, 0x42, 0x30, 0x30, 0x42, 0x42, 0x30, 0x30, 0x42,
                                   0x30, 0x42, 0x42, 0x30, 0x30, 0x42, 0x42, 0x30, 0x42, 0x30}));
  TedTapeEncoder ted;
  ted.byte(0xA5);
  // In full waves of 8-cycle units: D4 6A | 6A 35 | 35 6A | 6A 35 | 35 6A | 35 6A | 6A 35 |
  // 35 6A | 6A 35 | 6A 35, each a dipole of two equal halves.
  const std::vector<uint64_t> full = {0xD4, 0x6A, 0x6A, 0x35, 0x35, 0x6A, 0x6A, 0x35, 0x35, 0x6A,
                                      0x35, 0x6A, 0x6A, 0x35, 0x35, 0x6A, 0x6A, 0x35, 0x6A, 0x35};
  const std::vector<uint64_t>& halves = ted.half_waves();
  ASSERT_EQ(halves.size(), 40u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(halves[2 * i], halves[2 * i + 1]) << "dipole " << i;
    EXPECT_NEAR(double(halves[2 * i] + halves[2 * i + 1]) / 8, double(full[i]), 0.5) << i;
  }
}

}  // namespace
}  // namespace dubrec
