// The turbo scanner on tapes written by hand from each format's description: every format
// read back, with a wrong checksum and with a read error; look-alikes told apart; tapes a
// few percent fast or slow.
#include "check/turbo/scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "check/fixture_tapes.h"
#include "check/report_text.h"
#include "check/turbo/fixtures.h"
#include "check/wave_figures.h"

namespace dubrec::test {
namespace {

TurboScan scan(const std::vector<uint64_t>& pulses, uint32_t clock_hz = 985248,
               const std::vector<uint8_t>& boot = {}) {
  TapeUnits units(pulses);
  WaveRange all{0, pulses.size(), 0, boot};
  return scan_turbo(units, clock_hz, std::span(&all, 1));
}

std::string hex4(uint32_t v) {
  char t[8];
  std::snprintf(t, sizeof t, "$%04X", v);
  return t;
}

// A block in a few words: format, kind, name, number, addresses or size, checksum, faults.
// (Appended piece by piece: GCC 12 warns wrongly about the temporaries of operator+.)
std::string describe(const TurboBlock& b) {
  std::string s = b.format->name;
  auto add = [&s](std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts)
      s.append(p);
  };
  if (*b.kind) add({" ", b.kind});
  if (!b.name.empty()) add({" \"", display_name(b.name), "\""});
  if (b.number) add({" #", std::to_string(*b.number)});
  if (b.start && b.end)
    add({" ", hex4(*b.start), "-", hex4(*b.end)});
  else
    add({" ", std::to_string(b.size), " bytes"});
  add({b.checksum == ChecksumState::good    ? ": checksum good"
       : b.checksum == ChecksumState::wrong ? ": checksum wrong"
                                            : ": no checksum"});
  if (b.read_errors) add({", ", std::to_string(b.read_errors), " read errors"});
  if (b.cut_off) add({", cut off"});
  if (b.problem) add({", ", b.problem});
  return s;
}

std::vector<std::string> describe_all(const TurboScan& s) {
  std::vector<std::string> out;
  for (const TurboBlock& b : s.blocks)
    out.push_back(describe(b));
  return out;
}

// A fixture tape and where a data bit of it is.
struct Built {
  std::vector<uint64_t> pulses;
  size_t data_pulse = 0;
  uint8_t zero = 0, one = 0;
  std::vector<uint8_t> boot;   // the ROM header before the blocks
  uint32_t clock_hz = 985248;  // of the file: the pulses count its cycles
  TurboScan scan() const { return dubrec::test::scan(pulses, clock_hz, boot); }
};

template <typename Write>
Built build(uint8_t zero, uint8_t one, bool msb, Write write, double speed = 1.0) {
  TurboWriter w(zero, one, msb, speed);
  w.pause(0.2);
  size_t at = write(w);
  w.pause(0.2);
  return {w.pulses(), at, zero, one, {}, 985248};
}

const std::vector<uint8_t> kData = fixture_bytes(600, 1);
const std::vector<uint8_t> kPages = fixture_bytes(3 * 256, 2);

struct FormatCase {
  const char* name;
  Built (*make)(double speed);
  std::vector<std::string> blocks;  // as read from the good tape
  // As read with one data bit of the first block flipped, where it differs: the checksum
  // fails (where the format has none, nothing changes).
  std::vector<std::string> flipped = {};
};
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

Built novaload(double speed) {
  return build(
      0x24, 0x56, false, [](TurboWriter& w) { return novaload_file(w, "GAME", 0x0801, kData); },
      speed);
}
Built special(double speed) {
  return build(
      0x24, 0x56, false, [](TurboWriter& w) { return novaload_special(w, 0x40, kPages); }, speed);
}
Built ocean_f1(double speed) {
  return build(
      0x24, 0x56, false, [](TurboWriter& w) { return ocean_file(w, false, 0x08, kPages); }, speed);
}
Built ocean_f2(double speed) {
  return build(
      0x24, 0x56, false, [](TurboWriter& w) { return ocean_file(w, true, 0x08, kPages); }, speed);
}
// Pages that jump (from $AF to $60, as on a real tape) and repeat, flags of the loader's bit
// field, page 2 inside an F2 chain, and an F3 chain that ends with its $02 trailer.
const std::vector<OceanUnit> kJumpingPages{{0x00, 0x01}, {0x22, 0xAF}, {0x82, 0x60},
                                           {0xA2, 0x61}, {0x83, 0xD8}, {0x00, 0x01}};
Built ocean_f1_jumping(double speed) {
  return build(
      0x24, 0x56, false,
      [](TurboWriter& w) { return ocean_chain(w, false, kJumpingPages, kPages); }, speed);
}
Built ocean_f2_flags(double speed) {
  return build(
      0x24, 0x56, false,
      [](TurboWriter& w) {
        return ocean_chain(w, true, {{0x80, 0xC0}, {0x0E, 0x02}, {0x8E, 0xC1}}, kPages);
      },
      speed);
}
Built ocean_f3(double speed) {
  return build(
      0x24, 0x56, false,
      [](TurboWriter& w) {
        return ocean_chain(w, true, {{0x00, 0x20}, {0x00, 0x21}, {0x00, 0x22}}, kPages, true);
      },
      speed);
}
Built turbo_tape(double speed) {
  return build(
      0x1A, 0x28, true, [](TurboWriter& w) { return turbo_tape_file(w, "TT GAME", 0x0801, kData); },
      speed);
}
Built turbo_tape_short_header(double speed) {
  return build(
      0x1A, 0x28, true,
      [](TurboWriter& w) { return turbo_tape_file(w, "SHORT", 0x1000, kData, 22); }, speed);
}
// Turbo Tape as the C16 writes it (210 and 341 ticks of TED timer 2), sampled with the C64's
// clock: 11.1 % longer than the C64's; and as the VIC-20 writes it (210 and 341 cycles), in a
// VIC-20 file.
Built turbo_tape_c16(double speed) {
  return build(
      0x1D, 0x2F, true,
      [](TurboWriter& w) { return turbo_tape_file(w, "C16 GAME", 0x1001, kData); }, speed);
}
Built turbo_tape_vic20(double speed) {
  Built t = build(
      0x1A, 0x2B, true,
      [](TurboWriter& w) { return turbo_tape_file(w, "VIC GAME", 0x1201, kData); }, speed);
  t.clock_hz = 1108405;
  return t;
}
Built turbotape526(double speed) {
  return build(
      0x31, 0x4B, true, [](TurboWriter& w) { return turbo_tape_file(w, "SLOW", 0x0801, kData); },
      speed);
}
Built freeload(double speed) {
  return build(
      0x24, 0x42, true, [](TurboWriter& w) { return freeload_block(w, 0xC000, kData); }, speed);
}
Built freeload_to_top(double speed) {
  // An end of $0000 is the top of memory.
  return build(
      0x24, 0x42, true,
      [](TurboWriter& w) { return freeload_block(w, uint16_t(0x10000 - kData.size()), kData); },
      speed);
}
Built hitload(double speed) {
  return build(
      0x34, 0x66, true, [](TurboWriter& w) { return freeload_block(w, 0x2000, kData); }, speed);
}
Built odeload(double speed) {
  return build(
      0x25, 0x50, true, [](TurboWriter& w) { return freeload_block(w, 0x2000, kData, 0x20, 0xDB); },
      speed);
}
Built slowload_t1(double speed) {
  return build(
      0x5A, 0x85, true, [](TurboWriter& w) { return freeload_block(w, 0x2000, kData); }, speed);
}
Built slowload_t2(double speed) {
  return build(
      0x66, 0xCD, true, [](TurboWriter& w) { return freeload_block(w, 0x2000, kData); }, speed);
}
Built rasterload(double speed) {
  return build(
      0x26, 0x58, true, [](TurboWriter& w) { return rasterload_block(w, 0x4000, kData); }, speed);
}
Built visiload(double speed) {
  return build(
      0x25, 0x48, true,
      [](TurboWriter& w) {
        return visiload_chain(w, {{0x0801, fixture_bytes(300, 3)},
                                  {0x2000, fixture_bytes(40, 4)},
                                  {0x3000, fixture_bytes(1, 5)}});
      },
      speed);
}
// A block that loads over the loader's bits per byte: the blocks after it have two 1-bits
// before each byte.
Built visiload_reframed(double speed) {
  return build(
      0x30, 0x5D, true,
      [](TurboWriter& w) {
        return visiload_chain(
            w, {{0x0801, fixture_bytes(100, 3)}, {0x034B, {10}}, {0x2000, fixture_bytes(80, 4)}});
      },
      speed);
}

Built bleepload(double speed) {
  return build(
      0x30, 0x5A, true, [](TurboWriter& w) { return bleepload_chain(w, 0x0800, 3); }, speed);
}
Built bleepload_special_chain(double speed) {
  return build(
      0x30, 0x5A, true, [](TurboWriter& w) { return bleepload_special(w, 0x3C, 0x4000, 3); },
      speed);
}

// Burner's loader, stored XORed with $59 in a ROM header that loads from $02A7 to $030C:
// the shift opcode (ROL, MSB first; ROR, LSB first), the pilot byte and the sync byte.
std::vector<uint8_t> burner_boot(bool msb_first, uint8_t pilot, uint8_t sync) {
  std::vector<uint8_t> h = rom_header_block(3, 0x02A7, 0x030C, "BURNER");
  h[0x83] = (msb_first ? 0x26 : 0x66) ^ 0x59;
  h[0x88] = pilot ^ 0x59;
  h[0x93] = sync ^ 0x59;
  return h;
}
template <bool kMsb>
Built burner(double speed) {
  Built t = build(
      0x22, 0x42, kMsb,
      [](TurboWriter& w) {
        size_t at = burner_block(w, 0x0801, kData, 0xE3, 0xED);
        burner_block(w, 0x9000, fixture_bytes(40, 8), 0xE3, 0xED);
        return at;
      },
      speed);
  t.boot = burner_boot(kMsb, 0xE3, 0xED);
  return t;
}

// clang-format off
const FormatCase kFormats[] = {
    {"novaload", novaload, {"Novaload \"GAME\" $0801-$0A59: checksum good"},
     {"Novaload \"GAME\" $0801-$0A59: checksum wrong"}},
    {"novaload_special", special, {"Novaload Special $4000-$4300: checksum good"},
     {"Novaload Special $4000-$4300: checksum wrong"}},
    {"ocean_f1", ocean_f1, {"Ocean/Imagine $0800-$0B00: no checksum"}},
    {"ocean_f2", ocean_f2, {"Ocean/Imagine $0800-$0B00: no checksum"}},
    {"ocean_f1_pages_jump", ocean_f1_jumping, {"Ocean/Imagine 1536 bytes: no checksum"}},
    {"ocean_f2_flags_and_page_2", ocean_f2_flags, {"Ocean/Imagine 768 bytes: no checksum"}},
    {"ocean_f3", ocean_f3, {"Ocean/Imagine $2000-$2300: no checksum"}},
    {"turbo_tape", turbo_tape,
     {"Turbo Tape 64 header \"TT GAME\" $0801-$0A59: no checksum",
      "Turbo Tape 64 data \"TT GAME\" $0801-$0A59: checksum good"},
     {"Turbo Tape 64 header \"TT GAME\" $0801-$0A59: no checksum",
      "Turbo Tape 64 data \"TT GAME\" $0801-$0A59: checksum wrong"}},
    {"turbo_tape_short_header", turbo_tape_short_header,
     {"Turbo Tape 64 header \"SHORT\" $1000-$1258: no checksum",
      "Turbo Tape 64 data \"SHORT\" $1000-$1258: checksum good"},
     {"Turbo Tape 64 header \"SHORT\" $1000-$1258: no checksum",
      "Turbo Tape 64 data \"SHORT\" $1000-$1258: checksum wrong"}},
    {"turbo_tape_c16", turbo_tape_c16,
     {"Turbo Tape C16 header \"C16 GAME\" $1001-$1259: no checksum",
      "Turbo Tape C16 data \"C16 GAME\" $1001-$1259: checksum good"},
     {"Turbo Tape C16 header \"C16 GAME\" $1001-$1259: no checksum",
      "Turbo Tape C16 data \"C16 GAME\" $1001-$1259: checksum wrong"}},
    {"turbo_tape_vic20", turbo_tape_vic20,
     {"Turbo Tape VIC-20 header \"VIC GAME\" $1201-$1459: no checksum",
      "Turbo Tape VIC-20 data \"VIC GAME\" $1201-$1459: checksum good"},
     {"Turbo Tape VIC-20 header \"VIC GAME\" $1201-$1459: no checksum",
      "Turbo Tape VIC-20 data \"VIC GAME\" $1201-$1459: checksum wrong"}},
    {"turbotape526", turbotape526,
     {"Turbotape 526 header \"SLOW\" $0801-$0A59: no checksum",
      "Turbotape 526 data \"SLOW\" $0801-$0A59: checksum good"},
     {"Turbotape 526 header \"SLOW\" $0801-$0A59: no checksum",
      "Turbotape 526 data \"SLOW\" $0801-$0A59: checksum wrong"}},
    {"freeload", freeload, {"Freeload $C000-$C258: checksum good"},
     {"Freeload $C000-$C258: checksum wrong"}},
    {"freeload_to_top", freeload_to_top, {"Freeload $FDA8-$10000: checksum good"},
     {"Freeload $FDA8-$10000: checksum wrong"}},
    {"hitload", hitload, {"Hitload $2000-$2258: checksum good"}, {"Hitload $2000-$2258: checksum wrong"}},
    {"odeload", odeload, {"Odeload $2000-$2258: checksum good"}, {"Odeload $2000-$2258: checksum wrong"}},
    {"slowload_t1", slowload_t1, {"Freeload Slowload $2000-$2258: checksum good"},
     {"Freeload Slowload $2000-$2258: checksum wrong"}},
    {"slowload_t2", slowload_t2, {"Freeload Slowload $2000-$2258: checksum good"},
     {"Freeload Slowload $2000-$2258: checksum wrong"}},
    {"bleepload", bleepload,
     {"Bleepload #0 $0800-$0840: checksum good", "Bleepload #1 $0840-$0940: checksum good",
      "Bleepload #2 $0940-$0A40: checksum good"},
     {"Bleepload #0 $0800-$0840: checksum wrong", "Bleepload #1 $0840-$0940: checksum good",
      "Bleepload #2 $0940-$0A40: checksum good"}},
    {"bleepload_special", bleepload_special_chain,
     {"Bleepload Special #0 $4000-$4100: checksum good",
      "Bleepload Special #1 $4100-$4200: checksum good",
      "Bleepload Special #2 $4200-$4300: checksum good"},
     {"Bleepload Special #0 $4000-$4100: checksum wrong",
      "Bleepload Special #1 $4100-$4200: checksum good",
      "Bleepload Special #2 $4200-$4300: checksum good"}},
    {"burner_msb", burner<true>,
     {"Burner $0801-$0A59: no checksum", "Burner $9000-$9028: no checksum"}},
    {"burner_lsb", burner<false>,
     {"Burner $0801-$0A59: no checksum", "Burner $9000-$9028: no checksum"}},
    {"rasterload", rasterload, {"Rasterload $4000-$4258: checksum good"},
     {"Rasterload $4000-$4258: checksum wrong"}},
    {"visiload", visiload,
     {"Visiload #0 $0801-$092D: no checksum", "Visiload #1 $2000-$2028: no checksum",
      "Visiload #2 $3000-$3001: no checksum"}},
    {"visiload_reframed", visiload_reframed,
     {"Visiload #0 $0801-$0865: no checksum", "Visiload #1 $034B-$034C: no checksum",
      "Visiload #2 $2000-$2050: no checksum"}},
};
// clang-format on

class TurboFormats : public testing::TestWithParam<FormatCase> {};

// Every block read, and every pulse but the pauses claimed: pilots, blocks, trailers.
TEST_P(TurboFormats, ReadsTheGoodTape) {
  const FormatCase& c = GetParam();
  Built t = c.make(1.0);
  TurboScan s = t.scan();
  EXPECT_EQ(describe_all(s), c.blocks);
  for (const TurboBlock& b : s.blocks)
    EXPECT_NEAR(b.speed, 1.0, 0.01);
  size_t stray = 0;
  EXPECT_TRUE(unknown_stretches(t.pulses, s.known, stray).empty());
  EXPECT_EQ(stray, 0u);
}

// One data pulse of the other bit's length: the bytes still frame, the checksum fails.
TEST_P(TurboFormats, AFlippedBitFailsTheChecksum) {
  const FormatCase& c = GetParam();
  Built t = c.make(1.0);
  uint64_t& p = t.pulses[t.data_pulse];
  p = p == t.zero * 8u ? t.one * 8u : t.zero * 8u;
  TurboScan s = t.scan();
  EXPECT_EQ(describe_all(s), c.flipped.empty() ? c.blocks : c.flipped);
}

// One data pulse of half a bit 0: a read error, at its place on the tape.
TEST_P(TurboFormats, AMisfitPulseIsAReadErrorAtItsTime) {
  const FormatCase& c = GetParam();
  Built t = c.make(1.0);
  size_t at = t.data_pulse + 3;
  t.pulses[at] = t.zero * 4u;
  TurboScan s = t.scan();
  size_t bad = 0;
  for (const TurboBlock& b : s.blocks) {
    if (!b.read_errors) continue;
    ++bad;
    EXPECT_EQ(b.read_errors, 1u) << describe(b);
    uint64_t cycles = 0;
    for (size_t i = 0; i < at; ++i)
      cycles += t.pulses[i];
    EXPECT_EQ(b.first_error_cycles, cycles) << describe(b);
    EXPECT_TRUE(b.bad());
  }
  EXPECT_EQ(bad, 1u) << testing::PrintToString(describe_all(s));
  EXPECT_EQ(s.blocks.size(), c.blocks.size());
}

// Every pulse off by up to 3 units either way, as a worn tape scatters them.
TEST_P(TurboFormats, ReadsAJitteryTape) {
  const FormatCase& c = GetParam();
  Built t = c.make(1.0);
  std::mt19937 rng(9);
  for (uint64_t& p : t.pulses)
    if (p < 255 * 8) p = p + 8 * (rng() % 7) - 24;
  EXPECT_EQ(describe_all(t.scan()), c.blocks);
}

// The lengths follow the tape's speed, measured on each pilot.
TEST_P(TurboFormats, ReadsAtThreePercentFastOrSlow) {
  const FormatCase& c = GetParam();
  for (double speed : {1.03, 0.97}) {
    SCOPED_TRACE(speed);
    TurboScan s = c.make(speed).scan();
    EXPECT_EQ(describe_all(s), c.blocks);
    for (const TurboBlock& b : s.blocks)
      EXPECT_NEAR(b.speed, speed, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TurboFormats, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Formats that share a pilot (and a sync) are told apart by their pulse lengths and what
// follows; blocks back to back, without a pause, are each found.
TEST(TurboLookAlikes, AreNamedByTheirOwnFormat) {
  TurboWriter nova(0x24, 0x56, false);
  novaload_file(nova, "NOVA", 0x0801, kData, 4200);  // a pilot as long as Ocean's
  ocean_file(nova, true, 0x20, kPages);              // $AA after the sync bit, as Novaload's
  novaload_special(nova, 0x40, kPages);
  TurboWriter free(0x24, 0x42, true), hit(0x34, 0x66, true), slow(0x5A, 0x85, true);
  freeload_block(free, 0xC000, kData);
  freeload_block(hit, 0x2000, kData);
  freeload_block(slow, 0x3000, kData);
  TurboWriter tt(0x1A, 0x28, true), tt526(0x31, 0x4B, true);
  turbo_tape_file(tt, "FAST", 0x0801, kData);
  turbo_tape_file(tt526, "SLOW", 0x0801, kData);
  TurboWriter all(0x24, 0x56, false);
  for (TurboWriter* w : {&nova, &free, &hit, &slow, &tt, &tt526})
    all.append(w->pulses());
  EXPECT_EQ(
      describe_all(scan(all.pulses())),
      (std::vector<std::string>{
          "Novaload \"NOVA\" $0801-$0A59: checksum good", "Ocean/Imagine $2000-$2300: no checksum",
          "Novaload Special $4000-$4300: checksum good", "Freeload $C000-$C258: checksum good",
          "Hitload $2000-$2258: checksum good", "Freeload Slowload $3000-$3258: checksum good",
          "Turbo Tape 64 header \"FAST\" $0801-$0A59: no checksum",
          "Turbo Tape 64 data \"FAST\" $0801-$0A59: checksum good",
          "Turbotape 526 header \"SLOW\" $0801-$0A59: no checksum",
          "Turbotape 526 data \"SLOW\" $0801-$0A59: checksum good"}));
}

// A chain runs on for as long as its units do: 300 after one pilot, more than memory holds,
// with pages that jump and come again, is one block of 300 pages.
TEST(TurboChains, AnOceanChainOfThreeHundredUnitsIsOneBlock) {
  std::vector<OceanUnit> units;
  for (size_t u = 0; u < 300; ++u)
    units.push_back({uint8_t(u % 7 == 0 ? 0x82 : 0x00), uint8_t(1 + (u * 37) % 254)});
  TurboWriter w(0x24, 0x56, false);
  w.pause(0.2);
  ocean_chain(w, false, units, fixture_bytes(4096, 7));
  w.pause(0.2);
  TurboScan s = scan(w.pulses());
  ASSERT_EQ(s.blocks.size(), 1u) << testing::PrintToString(describe_all(s));
  EXPECT_EQ(s.blocks[0].units, 300u);
  EXPECT_EQ(s.blocks[0].size, 300u * 256);
  EXPECT_FALSE(s.blocks[0].bad());
  size_t stray = 0;
  EXPECT_TRUE(unknown_stretches(w.pulses(), s.known, stray).empty());
}

// Each machine's Turbo Tape in a file of its own clock: the values are the same numbers
// ($1A/$2A ticks on the C16, $1A/$2B cycles on the VIC-20), the machine the pulses' time
// tells.
struct MachineCase {
  const char* name;
  uint8_t zero, one;
  uint32_t clock_hz;
  const char* format;
};
void PrintTo(const MachineCase& c, std::ostream* os) {
  *os << c.name;
}

class TurboTapeMachines : public testing::TestWithParam<MachineCase> {};

TEST_P(TurboTapeMachines, AreToldByThePulsesTime) {
  const MachineCase& c = GetParam();
  TurboWriter w(c.zero, c.one, true);
  w.pause(0.2);
  turbo_tape_file(w, "GAME", 0x1001, kData);
  w.pause(0.2);
  TurboScan s = scan(w.pulses(), c.clock_hz);
  std::string f = c.format;
  EXPECT_EQ(describe_all(s),
            (std::vector<std::string>{f + " header \"GAME\" $1001-$1259: no checksum",
                                      f + " data \"GAME\" $1001-$1259: checksum good"}));
  for (const TurboBlock& b : s.blocks)
    EXPECT_NEAR(b.speed, 1.0, 0.04);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, TurboTapeMachines,
    testing::Values(MachineCase{"c64", 0x1A, 0x28, 985248, "Turbo Tape 64"},
                    MachineCase{"c16_pal", 0x1A, 0x2A, 886724, "Turbo Tape C16"},
                    MachineCase{"c16_ntsc", 0x1A, 0x2A, 894886, "Turbo Tape C16"},
                    MachineCase{"vic20_pal", 0x1A, 0x2B, 1108405, "Turbo Tape VIC-20"},
                    // Sampled with the C64's clock: the VIC-20's are 11.1 % shorter.
                    MachineCase{"vic20_sampled_as_c64", 0x17, 0x26, 985248, "Turbo Tape VIC-20"}),
    [](const auto& info) { return std::string(info.param.name); });

// An NTSC file counts cycles of a faster clock: the same tape gives 3.8 % longer values.
TEST(TurboSpeed, AnNtscFileReadsAsThePalOne) {
  Built t = freeload(1.0);
  for (uint64_t& p : t.pulses)
    p = p * 1022730 / 985248;
  EXPECT_EQ(describe_all(scan(t.pulses, 1022730)),
            std::vector<std::string>{"Freeload $C000-$C258: checksum good"});
}

// What is no turbo format is no turbo block: the ROM format's pilots and bytes, noise.
// Burner's blocks are read only after its boot has said what their pilot and sync are.
TEST(TurboLookAlikes, BurnerNeedsItsBoot) {
  Built t = burner<true>(1.0);
  EXPECT_EQ(describe_all(scan(t.pulses)), std::vector<std::string>{});
  std::vector<uint8_t> other = t.boot;
  other[2] = 0x08;  // loads elsewhere: not the Burner loader
  EXPECT_EQ(describe_all(scan(t.pulses, 985248, other)), std::vector<std::string>{});
}

TEST(TurboLookAlikes, NothingInRomBlocksOrNoise) {
  CbmTapeBuilder rom(kC64RomWaves, kTapClockHz[0][0], 0);
  rom.program("GAME", 0x0801, fixture_bytes(3000, 6));
  EXPECT_EQ(describe_all(scan(rom.tape().pulses)), std::vector<std::string>{});
  std::mt19937 rng(4);
  std::vector<uint64_t> noise(300000);
  for (uint64_t& p : noise)
    p = 8 * (20 + rng() % 100);
  EXPECT_EQ(describe_all(scan(noise)), std::vector<std::string>{});
}

// A pilot and a sync that a look-alike set off are no block of the format: where the header
// does not parse, or gives no data, the stretch stays unknown (and unchecked), never a bad
// block of the wrong format.
struct Unconfirmed {
  const char* name;
  std::vector<uint64_t> (*make)();
};
void PrintTo(const Unconfirmed& c, std::ostream* os) {
  *os << c.name;
}

std::vector<uint64_t> turbo_tape_data_alone() {
  TurboWriter w(0x1A, 0x28, true);
  w.pause(0.2);
  w.repeat(0x02, 300);
  for (uint8_t c = 9; c >= 1; --c)
    w.byte(c);
  w.byte(0);  // a data block's ID, and no header before it
  w.bytes(kData);
  w.byte(xor_of(kData));
  w.pause(0.2);
  return w.pulses();
}
std::vector<uint64_t> turbo_tape_header_misread() {
  Built t = turbo_tape(1.0);
  // In the header's end address: the data's length is not known.
  t.pulses[t.data_pulse - 100 * 8 - 9 * 8 - 190 * 8 + 2] = 0x0D * 8;
  return t.pulses;
}
std::vector<uint64_t> novaload_header_misread() {
  Built t = novaload(1.0);
  t.pulses[t.data_pulse - 3 * 8 + 1] = 0x12 * 8;  // in the size field
  return t.pulses;
}

class TurboUnconfirmed : public testing::TestWithParam<Unconfirmed> {};

TEST_P(TurboUnconfirmed, IsNoBlockAndStaysUnknown) {
  std::vector<uint64_t> pulses = GetParam().make();
  TurboScan s = scan(pulses);
  size_t stray = 0;
  std::vector<UnknownStretch> unknown = unknown_stretches(pulses, s.known, stray);
  size_t unknown_waves = 0;
  for (const UnknownStretch& u : unknown)
    unknown_waves += u.waves;
  for (const TurboBlock& b : s.blocks)
    EXPECT_FALSE(b.bad()) << describe(b);
  EXPECT_GT(unknown_waves, 600u * 8) << testing::PrintToString(describe_all(s));
}

INSTANTIATE_TEST_SUITE_P(
    Detections, TurboUnconfirmed,
    testing::Values(Unconfirmed{"turbo_tape_data_alone", turbo_tape_data_alone},
                    Unconfirmed{"turbo_tape_header_misread", turbo_tape_header_misread},
                    Unconfirmed{"novaload_header_misread", novaload_header_misread}),
    [](const auto& info) { return std::string(info.param.name); });

// Beyond the limit a pilot is no longer taken for its format.
TEST(TurboSpeed, ATapeFifteenPercentFastIsNotRead) {
  EXPECT_EQ(describe_all(scan(freeload(1.15).pulses)), std::vector<std::string>{});
  EXPECT_EQ(describe_all(scan(novaload(0.85).pulses)), std::vector<std::string>{});
}

}  // namespace
}  // namespace dubrec::test
