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
#include "check/turbo/fixtures/accolade.h"
#include "check/turbo/fixtures/action_replay.h"
#include "check/turbo/fixtures/alien_syndrome.h"
#include "check/turbo/fixtures/anirog.h"
#include "check/turbo/fixtures/audiogenic.h"
#include "check/turbo/fixtures/burner_variant.h"
#include "check/turbo/fixtures/cyberload.h"
#include "check/turbo/fixtures/flashload.h"
#include "check/turbo/fixtures/jetload.h"
#include "check/turbo/fixtures/jiffy_load.h"
#include "check/turbo/fixtures/microload.h"
#include "check/turbo/fixtures/pavloda.h"
#include "check/turbo/fixtures/power_load.h"
#include "check/turbo/fixtures/rackit.h"
#include "check/turbo/fixtures/snakeload.h"
#include "check/turbo/fixtures/super_pavloda.h"
#include "check/turbo/fixtures/virgin.h"
#include "check/wave_figures.h"

namespace dubrec::test {
namespace {

TurboScan scan(const std::vector<uint64_t>& pulses, uint32_t clock_hz = 985248,
               const std::vector<uint8_t>& boot = {}, const std::vector<uint8_t>& boot_data = {}) {
  TapeUnits units(pulses);
  WaveRange all{0, pulses.size(), 0, boot, boot_data};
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
  std::vector<uint8_t> boot;       // the ROM header before the blocks
  std::vector<uint8_t> boot_data;  // and its program's data
  // Where a bit is not one pulse: how the data bit at `data_pulse` becomes the other one.
  void (*flip)(std::vector<uint64_t>& pulses, size_t at) = nullptr;
  uint32_t clock_hz = 985248;  // of the file: the pulses count its cycles
  TurboScan scan() const { return dubrec::test::scan(pulses, clock_hz, boot, boot_data); }
};

template <typename Write>
Built build(uint8_t zero, uint8_t one, bool msb, Write write, double speed = 1.0) {
  TurboWriter w(zero, one, msb, speed);
  w.pause(0.2);
  size_t at = write(w);
  w.pause(0.2);
  return {w.pulses(), at, zero, one, {}, {}, nullptr, 985248};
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
  // How near the measured speed must be: pulses of few units round coarsely at 3 %.
  double speed_tolerance = 0.01;
  // Only the checksum confirms the format: with a bit flipped it is no block of it at all.
  bool flipped_is_unknown = false;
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

Built virgin(double speed) {
  return build(
      0x21, 0x3B, true,
      [](TurboWriter& w) {
        size_t at = virgin_block(w, 0, 0x00, 0xC000, kData);
        virgin_block(w, 1, 0x10, 0x0801, fixture_bytes(40, 8), 0x0801);
        return at;
      },
      speed);
}
Built hi_tec(double speed) {
  return build(
      0x25, 0x45, true,
      [](TurboWriter& w) {
        size_t at = virgin_block(w, 0, 0x10, 0x4000, kData);
        virgin_block(w, 1, 0x10, 0x0801, fixture_bytes(40, 8), 0x0801);
        return at;
      },
      speed);
}
// Two blocks back to back: the first ends at the pilot of the next, whose flag is set.
Built anirog(double speed) {
  return build(
      0x1A, 0x28, true,
      [](TurboWriter& w) {
        size_t at = anirog_block(w, 0x0801, kData);
        anirog_block(w, 0x2000, fixture_bytes(40, 8));
        return at;
      },
      speed);
}
// A block its loader skips: flag 0, with no Turbo Tape header before it.
Built anirog_flag_zero(double speed) {
  return build(
      0x1A, 0x28, true,
      [](TurboWriter& w) {
        size_t at = anirog_block(w, 0x0801, kData, 0x00);
        w.pause(0.3);
        return at;
      },
      speed);
}
Built turbo_tape_headerless_data(double speed) {
  return build(
      0x1A, 0x28, true, [](TurboWriter& w) { return turbo_tape_headerless(w, kData); }, speed);
}
Built jiffy_load_t1(double speed) {
  return build(
      0x17, 0x21, true, [](TurboWriter& w) { return jiffy_load_block(w, 0x0801, kData); }, speed);
}
Built jiffy_load_t2(double speed) {
  return build(
      0x1F, 0x30, true, [](TurboWriter& w) { return jiffy_load_block(w, 0x1000, kData); }, speed);
}
// The first data byte is $70: a long pulse (flipped into two short ones), then short pairs
// (where a misfit pulse keeps the framing).
template <int kLastCheckBit, bool kLoseLast>
Built pavloda(double speed) {
  Built t = build(
      kPavlodaShort, kPavlodaLong, true,
      [](TurboWriter& w) {
        std::vector<uint8_t> data = kData;
        data[0] = 0x70;
        uint8_t check = 0;
        for (uint8_t v : data)
          check = uint8_t(check + v + 1);
        if ((check & 1) != kLastCheckBit) ++data.back();
        return pavloda_block(w, 0x0801, data, kLoseLast);
      },
      speed);
  t.flip = pavloda_flip_to_one;
  return t;
}
// Three lengths: the flipped tape is written anew with one data bit the other value, and the
// misfit pulse (half an S) stands where an S does.
template <const SymbolLengths& kLengths>
Built super_pavloda_tape(double speed, bool flip_bit) {
  Built t = build(
      kLengths.s, kLengths.m, true,
      [flip_bit, speed](TurboWriter& w) {
        SuperPavlodaWriter p(kLengths, speed);
        size_t at = super_pavloda_file(p, 1, 0x0801, kData, flip_bit);
        at += w.size();
        w.append(p.pulses());
        return at;
      },
      speed);
  while (t.pulses[t.data_pulse + 3] != 8u * uint64_t(std::lround(kLengths.s / speed)))
    ++t.data_pulse;
  t.flip = [](std::vector<uint64_t>& pulses, size_t) {
    pulses = super_pavloda_tape<kLengths>(1.0, true).pulses;
  };
  return t;
}
template <const SymbolLengths& kLengths>
Built super_pavloda(double speed) {
  return super_pavloda_tape<kLengths>(speed, false);
}

// The first files of a chain, as a game's start: the loader at $0002, then the next two.
Built cyberload_f1(double speed) {
  Built t = build(
      0x30, 0x5A, true,
      [](TurboWriter& w) {
        return cyberload_f1_chain(
            w, 0x0F, 0xF0,
            {{0x2D, fixture_bytes(300, 3)}, {0x10, fixture_bytes(20, 4)}, {0x00, {0x42}}});
      },
      speed);
  t.boot = cyberload_boot(0x0200, 0x0F, 0xF0);  // $3F in an analyser's units: $30 / $5A
  return t;
}
Built cyberload_f2(double speed) {
  Built t = build(
      0x3B, 0x72, true,
      [](TurboWriter& w) {
        size_t at = cyberload_f2_block(w, 0x0F, 0xF0, 0x08, kData);
        cyberload_f2_block(w, 0x0F, 0xF0, 0xC0, fixture_bytes(256, 5), 0x5C, 0x17);
        return at;
      },
      speed);
  t.boot = cyberload_boot(0x0262, 0x0F, 0xF0);  // $4A: $3B / $72
  return t;
}

// Format 2 (set B) carries the code for format 3 (set A): two sub-blocks back to back, a
// pause, a third.
Built cyberload_f3(double speed) {
  Built t = build(
      0x30, 0x5A, true,
      [speed](TurboWriter& w) {
        TurboWriter f2(0x3B, 0x72, true, speed);
        cyberload_f2_block(f2, 0x0F, 0xF0, 0xC0, cyberload_loader3(0x0200, 0x55, 0xCC));
        w.append(f2.pulses());
        size_t at = cyberload_f3_block(w, 0x55, 0xCC, 0x0801, fixture_bytes(256, 6));
        cyberload_f3_block(w, 0x55, 0xCC, 0x0901, fixture_bytes(100, 7));
        w.pause(0.3);
        cyberload_f3_block(w, 0x55, 0xCC, 0x2000, fixture_bytes(30, 8));
        return at;
      },
      speed);
  t.boot = cyberload_boot(0x0262, 0x0F, 0xF0);
  return t;
}

// The multiload: format 2 carries the code for format 4; two files, a pause between them.
Built cyberload_f4(double speed) {
  Built t = build(
      0x30, 0x5A, true,
      [speed](TurboWriter& w) {
        TurboWriter f2(0x3B, 0x72, true, speed);
        cyberload_f2_block(f2, 0x0F, 0xF0, 0xC0, cyberload_loader3(0x0200, 0x0F, 0xAA));
        w.append(f2.pulses());
        size_t at = cyberload_f4_file(w, 0x0F, 0xAA, "LEVEL 1", 0x4000, kData);
        w.pause(0.3);
        cyberload_f4_file(w, 0x0F, 0xAA, "LEVEL 2", 0x6000, fixture_bytes(40, 9));
        return at;
      },
      speed);
  t.boot = cyberload_boot(0x0262, 0x0F, 0xF0);
  return t;
}

template <size_t kOpcodeAt, bool kMsb>
Built burner_variant(double speed) {
  Built t = build(
      0x23, 0x42, kMsb,
      [](TurboWriter& w) {
        size_t at = burner_variant_block(w, 0x0801, kData, 0x2A, 0x3C, false);
        burner_variant_block(w, 0x9000, fixture_bytes(40, 8), 0x2A, 0x3C, true);
        return at;
      },
      speed);
  t.boot = burner_variant_boot(kOpcodeAt, kMsb, 0x2A, 0x3C);
  return t;
}
Built alien_syndrome(double speed) {
  return build(
      0x20, 0x43, true, [](TurboWriter& w) { return alien_syndrome_block(w, 1, 0x0801, kData); },
      speed);
}
Built jetload(double speed) {
  return build(
      0x33, 0x58, false, [](TurboWriter& w) { return jetload_block(w, 0x0801, kData); }, speed);
}
Built microload(double speed) {
  return build(
      0x1C, 0x36, false, [](TurboWriter& w) { return microload_block(w, 0x0801, kData); }, speed);
}
Built blue_ribbon_t1(double speed) {
  return build(
      0x1D, 0x33, false, [](TurboWriter& w) { return microload_block(w, 0x1000, kData, true); },
      speed);
}
Built blue_ribbon_t2(double speed) {
  return build(
      0x2A, 0x42, false, [](TurboWriter& w) { return microload_block(w, 0x1000, kData, true); },
      speed);
}
Built flashload(double speed) {
  return build(
      0x1F, 0x31, true, [](TurboWriter& w) { return flashload_block(w, 0x0801, kData); }, speed);
}
Built accolade(double speed) {
  return build(
      0x29, 0x4A, true,
      [](TurboWriter& w) { return accolade_file(w, "TEST DRIVE", 0x0801, kData); }, speed);
}
Built audiogenic(double speed) {
  return build(
      0x1A, 0x36, true,
      [](TurboWriter& w) {
        return audiogenic_chain(w, {8, 9, 10}, kPages);
      },
      speed);
}
// The loader's second part first, then a page that runs the loaded code.
Built audiogenic_control(double speed) {
  return build(
      0x1A, 0x36, true,
      [](TurboWriter& w) {
        return audiogenic_chain(w, {0xCF, 0x02}, kPages);
      },
      speed);
}
Built snakeload50(double speed) {
  return build(
      0x3F, 0x5F, true, [](TurboWriter& w) { return snakeload50_block(w, 1, 0x0801, kData); },
      speed);
}
Built snakeload50_slow(double speed) {
  return build(
      0x60, 0xA0, true, [](TurboWriter& w) { return snakeload50_block(w, 3, 0x0801, kData); },
      speed);
}
Built snakeload51(double speed) {
  return build(
      0x28, 0x48, true,
      [](TurboWriter& w) { return snakeload51_block(w, kEldritch, 2, 0x10F0, kData); }, speed);
}
std::vector<uint8_t> power_load_unloaded() {
  return fixture_bytes(40, 11);
}
Built power_load(double speed) {
  Built t = build(
      0x1C, 0x29, true,
      [](TurboWriter& w) { return power_load_block(w, kData, power_load_unloaded()); }, speed);
  t.boot = rom_header_block(3, 0xCE47, 0xCF09, "POWER");
  t.boot_data = power_load_loader(0x0801, uint16_t(0x0801 + kData.size()));
  return t;
}
// Without its boot the addresses are not known: every byte before the XOR counts.
Built power_load_alone(double speed) {
  return build(
      0x1C, 0x29, true,
      [](TurboWriter& w) { return power_load_block(w, kData, power_load_unloaded()); }, speed);
}
Built action_replay(double speed) {
  return build(
      0x23, 0x53, false,
      [speed](TurboWriter& w) { return action_replay_file(w, kData, false, speed); }, speed);
}
// A keyed tape read MSB first, its check from $00, and the two-byte block at $FFFC that
// ends the chain; a keyless one read LSB first, its check from $80.
constexpr RackItTape kRackItKeyed{true, 0x25, 0x3D, true, true};
constexpr RackItTape kRackItKeyless{false, 0xDE, 0x14, false, false};
template <const RackItTape& kTape>
Built rackit(double speed) {
  Built t = build(
      0x1D, 0x3D, kTape.msb_first,
      [](TurboWriter& w) {
        size_t at = rackit_block(w, kTape, 1, 0x0801, kData, 0x5A);
        rackit_block(w, kTape, 2, 0xFFFC, {0x00, 0x08}, 0x5A);
        return at;
      },
      speed);
  t.boot = rom_header_block(3, 0x0316, uint16_t(0x0316 + rackit_loader(kTape).size()), "RACK");
  t.boot_data = rackit_loader(kTape);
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
    {"cyberload_f1", cyberload_f1,
     {"Cyberload F1 $0002-$012E: no checksum", "Cyberload F1 $013E-$0152: no checksum",
      "Cyberload F1 $0152-$0153: no checksum"}},
    {"cyberload_f2", cyberload_f2,
     {"Cyberload F2 $0800-$0A58: no checksum", "Cyberload F2 $C000-$C100: no checksum"}},
    {"cyberload_f3", cyberload_f3,
     {"Cyberload F2 $C000-$C100: no checksum", "Cyberload F3 $0801-$0901: checksum good",
      "Cyberload F3 $0901-$0965: checksum good", "Cyberload F3 $2000-$201E: checksum good"},
     {"Cyberload F2 $C000-$C100: no checksum", "Cyberload F3 $0801-$0901: checksum wrong",
      "Cyberload F3 $0901-$0965: checksum good", "Cyberload F3 $2000-$201E: checksum good"}},
    {"cyberload_f4", cyberload_f4,
     {"Cyberload F2 $C000-$C100: no checksum",
      "Cyberload F4 \"LEVEL 1\" $4000-$4258: checksum good",
      "Cyberload F4 \"LEVEL 2\" $6000-$6028: checksum good"},
     {"Cyberload F2 $C000-$C100: no checksum",
      "Cyberload F4 \"LEVEL 1\" $4000-$4258: checksum wrong",
      "Cyberload F4 \"LEVEL 2\" $6000-$6028: checksum good"}},
    {"burner_variant_82_msb", burner_variant<0x82, true>,
     {"Burner variant $0801-$0A59: no checksum",
      "Burner variant $9000-$9028: no checksum"}},
    {"burner_variant_84_lsb", burner_variant<0x84, false>,
     {"Burner variant $0801-$0A59: no checksum",
      "Burner variant $9000-$9028: no checksum"}},
    {"pavloda", pavloda<1, false>, {"Pavloda $0801-$0A59: checksum good"},
     {"Pavloda $0801-$0A59: checksum wrong"}},
    {"pavloda_lost_last_short", pavloda<1, true>, {"Pavloda $0801-$0A59: checksum good"},
     {"Pavloda $0801-$0A59: checksum wrong"}},
    {"pavloda_lost_last_long", pavloda<0, true>, {"Pavloda $0801-$0A59: checksum good"},
     {"Pavloda $0801-$0A59: checksum wrong"}},
    {"super_pavloda_t1", super_pavloda<kSuperPavlodaT1>,
     {"Super Pavloda #1 $0801-$0A59: checksum good"},
     {"Super Pavloda #1 $0801-$0A59: checksum wrong"}},
    {"super_pavloda_t2", super_pavloda<kSuperPavlodaT2>,
     {"Super Pavloda #1 $0801-$0A59: checksum good"},
     {"Super Pavloda #1 $0801-$0A59: checksum wrong"}},
    {"virgin", virgin,
     {"Virgin #0 $C000-$C258: checksum good", "Virgin #1 $0801-$0829: checksum good"},
     {"Virgin #0 $C000-$C258: checksum wrong", "Virgin #1 $0801-$0829: checksum good"}},
    {"hi_tec", hi_tec,
     {"Hi-Tec #0 $4000-$4258: checksum good", "Hi-Tec #1 $0801-$0829: checksum good"},
     {"Hi-Tec #0 $4000-$4258: checksum wrong", "Hi-Tec #1 $0801-$0829: checksum good"}},
    {"anirog", anirog, {"Anirog $0801-$0A59: no checksum", "Anirog $2000-$2028: no checksum"}},
    // Pulses of $17 and $21 units: 3 % is less than one unit, and rounds to 4 %.
    {"anirog_flag_zero", anirog_flag_zero, {"Anirog $0801-$0A59: no checksum"}},
    // Without its XOR the block is not confirmed: the stretch stays unknown.
    {"turbo_tape_headerless", turbo_tape_headerless_data,
     {"Turbo Tape 64 data 600 bytes: checksum good"}, {}, 0.01, true},
    {"jiffy_load_t1", jiffy_load_t1, {"Jiffy Load $0801-$0A59: no checksum"}, {}, 0.02},
    {"jiffy_load_t2", jiffy_load_t2, {"Jiffy Load $1000-$1258: no checksum"}},
    {"alien_syndrome", alien_syndrome, {"Alien Syndrome #1 $0801-$0A59: checksum good"},
     {"Alien Syndrome #1 $0801-$0A59: checksum wrong"}},
    {"jetload", jetload, {"Jetload $0801-$0A59: no checksum"}},
    {"microload", microload, {"Microload $0801-$0A59: checksum good"},
     {"Microload $0801-$0A59: checksum wrong"}},
    {"blue_ribbon_t1", blue_ribbon_t1, {"Microload Blue Ribbon $1000-$1258: checksum good"},
     {"Microload Blue Ribbon $1000-$1258: checksum wrong"}},
    {"blue_ribbon_t2", blue_ribbon_t2, {"Microload Blue Ribbon $1000-$1258: checksum good"},
     {"Microload Blue Ribbon $1000-$1258: checksum wrong"}},
    {"flashload", flashload, {"Flashload $0801-$0A59: checksum good"},
     {"Flashload $0801-$0A59: checksum wrong"}},
    {"accolade", accolade, {"Accolade \"TEST DRIVE\" $0801-$0A59: checksum good"},
     {"Accolade \"TEST DRIVE\" $0801-$0A59: checksum wrong"}},
    {"audiogenic", audiogenic,
     {"Audiogenic $0800-$0900: checksum good", "Audiogenic $0900-$0A00: checksum good",
      "Audiogenic $0A00-$0B00: checksum good"},
     {"Audiogenic $0800-$0900: checksum wrong", "Audiogenic $0900-$0A00: checksum good",
      "Audiogenic $0A00-$0B00: checksum good"}},
    {"audiogenic_control", audiogenic_control,
     {"Audiogenic $CF00-$D000: checksum good", "Audiogenic #2 256 bytes: checksum good"},
     {"Audiogenic $CF00-$D000: checksum wrong", "Audiogenic #2 256 bytes: checksum good"}},
    {"snakeload50", snakeload50, {"Snakeload 5.0 #1 $0801-$0A59: checksum good"},
     {"Snakeload 5.0 #1 $0801-$0A59: checksum wrong"}},
    {"snakeload50_slow", snakeload50_slow, {"Snakeload 5.0 #3 $0801-$0A59: checksum good"},
     {"Snakeload 5.0 #3 $0801-$0A59: checksum wrong"}},
    {"snakeload51", snakeload51, {"Snakeload 5.1 #2 $10F0-$1348: checksum good"},
     {"Snakeload 5.1 #2 $10F0-$1348: checksum wrong"}},
    {"power_load", power_load, {"Power Load $0801-$0A59: checksum good"},
     {"Power Load $0801-$0A59: checksum wrong"}},
    {"power_load_without_boot", power_load_alone, {"Power Load 640 bytes: checksum good"},
     {"Power Load 640 bytes: checksum wrong"}},
    {"rackit_keyed", rackit<kRackItKeyed>,
     {"Rack-It #1 $0801-$0A59: checksum good", "Rack-It #2 $FFFC-$FFFE: checksum good"},
     {"Rack-It #1 $0801-$0A59: checksum wrong", "Rack-It #2 $FFFC-$FFFE: checksum good"}},
    {"rackit_keyless", rackit<kRackItKeyless>,
     {"Rack-It #1 $0801-$0A59: checksum good", "Rack-It #2 $FFFC-$FFFE: checksum good"},
     {"Rack-It #1 $0801-$0A59: checksum wrong", "Rack-It #2 $FFFC-$FFFE: checksum good"}},
    {"action_replay", action_replay, {"Action Replay Turbo $0801-$0A59: checksum good"},
     {"Action Replay Turbo $0801-$0A59: checksum wrong"}},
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
  if (t.flip) {
    t.flip(t.pulses, t.data_pulse);
  } else {
    uint64_t& p = t.pulses[t.data_pulse];
    p = p == t.zero * 8u ? t.one * 8u : t.zero * 8u;
  }
  TurboScan s = t.scan();
  if (c.flipped_is_unknown)
    EXPECT_EQ(describe_all(s), std::vector<std::string>{});
  else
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
      EXPECT_NEAR(b.speed, speed, c.speed_tolerance);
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

// Anirog's flag $01 is Turbo Tape's ID of a BASIC header: each is read as itself, with a
// pause between them and without, and with Turbo Tape's full header and its short one.
TEST(TurboLookAlikes, AnirogBesideTurboTape) {
  TurboWriter w(0x1A, 0x28, true);
  anirog_block(w, 0x0801, kData);
  w.pause(0.3);
  turbo_tape_file(w, "TT GAME", 0x1000, kData);
  w.pause(0.3);
  anirog_block(w, 0x2000, fixture_bytes(40, 8));
  turbo_tape_file(w, "SHORT", 0x3000, fixture_bytes(40, 9), 22);
  w.pause(0.3);
  turbo_tape_file(w, "PADDED", 0x4000, fixture_bytes(40, 10));
  w.pause(0.3);
  EXPECT_EQ(describe_all(scan(w.pulses())),
            (std::vector<std::string>{"Anirog $0801-$0A59: no checksum",
                                      "Turbo Tape 64 header \"TT GAME\" $1000-$1258: no checksum",
                                      "Turbo Tape 64 data \"TT GAME\" $1000-$1258: checksum good",
                                      "Anirog $2000-$2028: no checksum",
                                      "Turbo Tape 64 header \"SHORT\" $3000-$3028: no checksum",
                                      "Turbo Tape 64 data \"SHORT\" $3000-$3028: checksum good",
                                      "Turbo Tape 64 header \"PADDED\" $4000-$4028: no checksum",
                                      "Turbo Tape 64 data \"PADDED\" $4000-$4028: checksum good"}));
}

// Pavloda's long pulse is Super Pavloda T2's short one, Virgin and Hi-Tec share pilot and
// sync, Jiffy Load's two kinds their layout: each is named by its own row, back to back.
TEST(TurboLookAlikes, PavlodasVirginsAndJiffyLoadsAreTheirOwn) {
  TurboWriter all(kPavlodaShort, kPavlodaLong, true);
  pavloda_block(all, 0x0801, fixture_bytes(100, 1));
  for (const SymbolLengths& len : {kSuperPavlodaT2, kSuperPavlodaT1}) {
    SuperPavlodaWriter p(len, 1.0);
    super_pavloda_file(p, 3, 0x2000, fixture_bytes(300, 2));
    p.pause();
    all.append(p.pulses());
  }
  TurboWriter virgin(0x21, 0x3B, true), hi_tec(0x25, 0x45, true);
  virgin_block(virgin, 0, 0x00, 0x3000, fixture_bytes(50, 3));
  virgin_block(hi_tec, 0, 0x10, 0x3000, fixture_bytes(50, 3));
  TurboWriter t1(0x17, 0x21, true), t2(0x1F, 0x30, true);
  jiffy_load_block(t1, 0x4000, fixture_bytes(30, 4));
  jiffy_load_block(t2, 0x4000, fixture_bytes(30, 4));
  for (TurboWriter* w : {&virgin, &hi_tec, &t1, &t2})
    all.append(w->pulses());
  TurboScan s = scan(all.pulses());
  // Rows of one name (T1 and T2) read their own tapes at their own speed.
  for (const TurboBlock& b : s.blocks)
    EXPECT_NEAR(b.speed, 1.0, 0.02) << describe(b);
  EXPECT_EQ(describe_all(s),
            (std::vector<std::string>{
                "Pavloda $0801-$0865: checksum good", "Super Pavloda #3 $2000-$212C: checksum good",
                "Super Pavloda #3 $2000-$212C: checksum good",
                "Virgin #0 $3000-$3032: checksum good", "Hi-Tec #0 $3000-$3032: checksum good",
                "Jiffy Load $4000-$401E: no checksum", "Jiffy Load $4000-$401E: no checksum"}));
}

// Format 2 and the format 3 and 4 blocks after it share pilot byte and sync here: a chain
// of short pilots ends at the long pilot of the next format 2 block, which is read as one.
TEST(TurboLookAlikes, ACyberloadChainEndsAtTheNextF2) {
  TurboWriter w(0x30, 0x5A, true);
  cyberload_f2_block(w, 0x0F, 0xAA, 0xC0, cyberload_loader3(0x0200, 0x0F, 0xAA));
  cyberload_f3_block(w, 0x0F, 0xAA, 0x0801, fixture_bytes(200, 1));
  w.pause(0.3);
  cyberload_f2_block(w, 0x0F, 0xAA, 0xC0, cyberload_loader3(0x0200, 0x0F, 0xAA));
  cyberload_f4_file(w, 0x0F, 0xAA, "ONE", 0x4000, fixture_bytes(300, 1));
  cyberload_f2_block(w, 0x0F, 0xAA, 0x20, fixture_bytes(100, 2));
  TurboScan s = scan(w.pulses(), 985248, cyberload_boot(0x0200, 0x0F, 0xAA));
  EXPECT_EQ(describe_all(s),
            (std::vector<std::string>{"Cyberload F2 $C000-$C100: no checksum",
                                      "Cyberload F3 $0801-$08C9: checksum good",
                                      "Cyberload F2 $C000-$C100: no checksum",
                                      "Cyberload F4 \"ONE\" $4000-$412C: checksum good",
                                      "Cyberload F2 $2000-$2064: no checksum"}));
}

// The rows that share a pilot or a sync with older ones: each reads as its own format, and
// the older ones still read as theirs, back to back on one tape.
TEST(TurboLookAlikes, NewRowsLeaveTheOldFormatsTheirBlocks) {
  // The same pilot byte and countdown: a Turbo Tape file, a Power Load block, another file.
  TurboWriter tt(0x1A, 0x28, true), power(0x1C, 0x29, true), tt2(0x1A, 0x28, true);
  turbo_tape_file(tt, "FIRST", 0x0801, kData);
  power_load_block(power, kData, power_load_unloaded());
  turbo_tape_file(tt2, "SECOND", 0x2000, fixture_bytes(100, 12));
  // A bit-0 pilot and a sync bit: Snakeload between Novaload and Ocean.
  TurboWriter nova(0x24, 0x56, false), snake(0x28, 0x48, true), ocean(0x24, 0x56, false);
  novaload_file(nova, "NOVA", 0x0801, kData);
  snakeload51_block(snake, kFront242, 1, 0x4000, kData);
  ocean_file(ocean, true, 0x20, kPages);
  // A bit-1 pilot and a bit-0 sync bit: Bleepload, Action Replay, Flashload.
  TurboWriter bleep(0x30, 0x5A, true), replay(0x23, 0x53, false), flash(0x1F, 0x31, true);
  bleepload_chain(bleep, 0x0800, 2);
  action_replay_file(replay, kData, false);
  flashload_block(flash, 0x3000, kData);
  // A pilot of $0F and a sync of $AA, and one of $F0: Accolade beside Audiogenic.
  TurboWriter accolade(0x29, 0x4A, true), audio(0x1A, 0x36, true);
  accolade_file(accolade, "MINIPUTT", 0x1000, kData);
  audiogenic_chain(audio, {0x40}, kPages);
  TurboWriter all(0x24, 0x56, false);
  for (TurboWriter* w :
       {&tt, &power, &tt2, &nova, &snake, &ocean, &bleep, &replay, &flash, &accolade, &audio}) {
    all.append(w->pulses());
    all.pause(0.1);
  }
  EXPECT_EQ(
      describe_all(scan(all.pulses())),
      (std::vector<std::string>{
          "Turbo Tape 64 header \"FIRST\" $0801-$0A59: no checksum",
          "Turbo Tape 64 data \"FIRST\" $0801-$0A59: checksum good",
          "Power Load 640 bytes: checksum good",
          "Turbo Tape 64 header \"SECOND\" $2000-$2064: no checksum",
          "Turbo Tape 64 data \"SECOND\" $2000-$2064: checksum good",
          "Novaload \"NOVA\" $0801-$0A59: checksum good",
          "Snakeload 5.1 #1 $4000-$4258: checksum good", "Ocean/Imagine $2000-$2300: no checksum",
          "Bleepload #0 $0800-$0840: checksum good", "Bleepload #1 $0840-$0940: checksum good",
          "Action Replay Turbo $0801-$0A59: checksum good", "Flashload $3000-$3258: checksum good",
          "Accolade \"MINIPUTT\" $1000-$1258: checksum good",
          "Audiogenic $4000-$4100: checksum good"}));
}

// Jetload's pilot and sync, 32 bits in all, come by chance in the data of a loader whose
// pulses are near its own ($30/$5A, Bleepload's and Cyberload's): written with those pulses
// they are no Jetload block; with Jetload's, $33/$58, they are one, at either speed.
TEST(TurboLookAlikes, JetloadsSyncInOtherLoadersData) {
  for (double speed : {1.0, 1.03, 0.97}) {
    SCOPED_TRACE(speed);
    TurboWriter other(0x30, 0x5A, false, speed), jet(0x33, 0x58, false, speed);
    for (TurboWriter* w : {&other, &jet}) {
      w->pause(0.2);
      w->bytes(fixture_bytes(200, 13));
      jetload_block(*w, 0x0801, kData);
      w->bytes(fixture_bytes(200, 14));
      w->pause(0.2);
    }
    EXPECT_EQ(describe_all(scan(other.pulses())), std::vector<std::string>{});
    EXPECT_EQ(describe_all(scan(jet.pulses())),
              std::vector<std::string>{"Jetload $0801-$0A59: no checksum"});
  }
}

// Burner's blocks with its boot's pilot and sync of $E3 and $ED stay Burner's; Alien
// Syndrome's, a few pilot bytes before the same sync, on the same tape, its own.
TEST(TurboLookAlikes, BurnerAndAlienSyndromeShareAPilot) {
  Built t = burner<true>(1.0);
  TurboWriter alien(0x20, 0x43, true);
  alien_syndrome_block(alien, 2, 0x5000, kData);
  alien.pause(0.2);
  t.pulses.insert(t.pulses.end(), alien.pulses().begin(), alien.pulses().end());
  EXPECT_EQ(describe_all(t.scan()),
            (std::vector<std::string>{"Burner $0801-$0A59: no checksum",
                                      "Burner $9000-$9028: no checksum",
                                      "Alien Syndrome #2 $5000-$5258: checksum good"}));
}

// The $01 after a chain's last Audiogenic block may be cut short by the pause: the block
// still reads, and is good.
TEST(TurboAudiogenic, TheLastEndMarkMayBeCutShort) {
  TurboWriter w(0x1A, 0x36, true);
  w.pause(0.2);
  audiogenic_chain(w, {0x20, 0x21}, kPages);
  w.pulses().resize(w.size() - 3);
  w.pause(0.2);
  EXPECT_EQ(describe_all(scan(w.pulses())),
            (std::vector<std::string>{"Audiogenic $2000-$2100: checksum good",
                                      "Audiogenic $2100-$2200: checksum good"}));
}

// Where Power Load's loader keeps the addresses, by its first instructions and where it
// loads; a program that is none of them gives none, and the block is read by its size.
struct PowerLoadBoot {
  const char* name;
  uint16_t loads_at;
  std::vector<uint8_t> code;
  const char* block;
};
void PrintTo(const PowerLoadBoot& c, std::ostream* os) {
  *os << c.name;
}
class PowerLoadBoots : public testing::TestWithParam<PowerLoadBoot> {};

TEST_P(PowerLoadBoots, GiveTheBlocksAddresses) {
  const PowerLoadBoot& c = GetParam();
  Built t = power_load(1.0);
  t.boot = rom_header_block(3, c.loads_at, uint16_t(c.loads_at + c.code.size()), "POWER");
  t.boot_data = c.code;
  EXPECT_EQ(describe_all(t.scan()), std::vector<std::string>{c.block});
}

const uint16_t kPowerEnd = uint16_t(0x0801 + kData.size());
// clang-format off
INSTANTIATE_TEST_SUITE_P(Loaders, PowerLoadBoots, testing::Values(
    PowerLoadBoot{"plain_at_ce47", 0xCE47, power_load_loader(0x0801, kPowerEnd),
                  "Power Load $0801-$0A59: checksum good"},
    PowerLoadBoot{"plain_elsewhere", 0xC000, power_load_loader(0x0801, kPowerEnd),
                  "Power Load 640 bytes: checksum good"},
    PowerLoadBoot{"ldy_jmp", 0x0351, power_load_relative(PowerLoadLoader::ldy_jmp, 0x0801, kPowerEnd),
                  "Power Load $0801-$0A59: checksum good"},
    PowerLoadBoot{"lda_sta", 0x0351, power_load_relative(PowerLoadLoader::lda_sta, 0x0801, kPowerEnd),
                  "Power Load $0801-$0A59: checksum good"},
    PowerLoadBoot{"end_before_start", 0xCE47, power_load_loader(0x0A59, 0x0801),
                  "Power Load 640 bytes: checksum good"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// An Action Replay backup at the faster rate: its data at $13/$2B after the header at
// $23/$53. A data pulse of the other bit fails the header's XOR; one far too short or long
// is a read error; the lengths follow the tape's speed.
TEST(TurboActionReplay, SuperturboDataAtTheHeadersRate) {
  for (double speed : {1.0, 1.03, 0.97}) {
    SCOPED_TRACE(speed);
    TurboWriter w(0x23, 0x53, false, speed);
    w.pause(0.2);
    size_t at = action_replay_file(w, kData, true, speed);
    w.pause(0.2);
    const std::string good = "Action Replay Superturbo $0801-$0A59: checksum good";
    TurboScan s = scan(w.pulses());
    EXPECT_EQ(describe_all(s), std::vector<std::string>{good});
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_NEAR(s.blocks[0].speed, speed, 0.01);
    std::vector<uint64_t> flipped = w.pulses();
    uint64_t zero = 8 * uint64_t(std::lround(0x13 / speed)),
             one = 8 * uint64_t(std::lround(0x2B / speed));
    flipped[at] = flipped[at] == zero ? one : zero;
    EXPECT_EQ(describe_all(scan(flipped)),
              std::vector<std::string>{"Action Replay Superturbo $0801-$0A59: checksum wrong"});
    std::vector<uint64_t> misfit = w.pulses();
    misfit[at + 3] = misfit[at + 3] == zero ? 8 * 3 : 8 * 70;  // its bit, at no fitting length
    EXPECT_EQ(describe_all(scan(misfit)),
              std::vector<std::string>{
                  "Action Replay Superturbo $0801-$0A59: checksum good, 1 read errors"});
  }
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

// Rack-It's blocks are read only with the values its enciphered loader holds: not without
// the boot, nor with a boot whose key is not known, nor with a boot whose check starts
// elsewhere (every block then fails its check).
TEST(TurboLookAlikes, RackItNeedsItsBoot) {
  Built t = rackit<kRackItKeyed>(1.0);
  EXPECT_EQ(describe_all(scan(t.pulses)), std::vector<std::string>{});
  std::vector<uint8_t> unknown_key = t.boot_data;
  unknown_key[0x13] = 0x7B;  // LDA $7B
  EXPECT_EQ(describe_all(scan(t.pulses, 985248, t.boot, unknown_key)), std::vector<std::string>{});
  std::vector<uint8_t> from_80 = t.boot_data;
  from_80[0x04BD - 0x0316 + 0x60] = 0xEA ^ 0xB4;  // no DEX / STX $FC
  EXPECT_EQ(describe_all(scan(t.pulses, 985248, t.boot, from_80)),
            (std::vector<std::string>{"Rack-It #1 $0801-$0A59: checksum wrong",
                                      "Rack-It #2 $FFFC-$FFFE: checksum wrong"}));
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
  size_t unknown_waves;  // at least these stay unknown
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
  // A wrong check byte: nothing confirms the block (with the right one it is a Turbo Tape
  // data block whose addresses only its loader knows).
  w.byte(uint8_t(xor_of(kData) ^ 0x5A));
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
  EXPECT_GT(unknown_waves, GetParam().unknown_waves) << testing::PrintToString(describe_all(s));
}

INSTANTIATE_TEST_SUITE_P(
    Detections, TurboUnconfirmed,
    testing::Values(Unconfirmed{"turbo_tape_data_alone", turbo_tape_data_alone, 600 * 8},
                    // The data after it, whose check byte holds, is read as headerless data.
                    Unconfirmed{"turbo_tape_header_misread", turbo_tape_header_misread, 190 * 8},
                    Unconfirmed{"novaload_header_misread", novaload_header_misread, 600 * 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Beyond the limit a pilot is no longer taken for its format.
TEST(TurboSpeed, ATapeFifteenPercentFastIsNotRead) {
  EXPECT_EQ(describe_all(scan(freeload(1.15).pulses)), std::vector<std::string>{});
  EXPECT_EQ(describe_all(scan(novaload(0.85).pulses)), std::vector<std::string>{});
}

}  // namespace
}  // namespace dubrec::test
