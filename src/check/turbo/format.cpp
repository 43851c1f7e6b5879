// The turbo formats the check knows. Thresholds are the loaders' timer constants in C64 PAL
// cycles; where only an analyser's TAP value is known, the constant is that value over its
// factor of 0.123156 TAP units per cycle. Pulses are the lengths a mastering deck wrote.
#include <cstring>

#include "check/turbo/bodies.h"
#include "check/turbo/format.h"

namespace dubrec {
namespace {

inline constexpr SyncBytes kCountdown{9, 8, 7, 6, 5, 4, 3, 2, 1};

// Novaload and Ocean share their pulses and their bit-0 pilot; Novaload's header check is
// the stricter test, so it goes first. Ocean's pilots are longer.
inline constexpr TurboFormat kNovaload{.name = "Novaload",
                                       .order = BitOrder::lsb_first,
                                       .threshold_cycles = 500,
                                       .zero_units = 0x24,
                                       .one_units = 0x56,
                                       .pilot = Pilot::bit_zero,
                                       .min_pilot = 1000,
                                       .sync = {0xAA},
                                       .checksum = Checksum::by_body,
                                       .body = read_novaload_file};
inline constexpr TurboFormat kNovaloadSpecial = [] {
  TurboFormat f = kNovaload;
  f.name = "Novaload Special";
  f.sync = {0xAA, 0x55};
  f.body = read_novaload_special;
  return f;
}();

inline constexpr TurboFormat kTurboTape{.name = "Turbo Tape 64",
                                        .order = BitOrder::msb_first,
                                        .threshold_cycles = 263,
                                        .zero_units = 0x1A,
                                        .one_units = 0x28,
                                        .pilot = Pilot::byte,
                                        .pilot_byte = 0x02,
                                        .min_pilot = 50,
                                        .sync = kCountdown,
                                        .checksum = Checksum::by_body,
                                        .body = read_turbo_tape};
// Turbo Tape as the C16 and Plus/4 and the VIC-20 write it: the same blocks byte for byte,
// timed by the machine's own clock. The C16's loader restarts TED timer 2 at each pulse from
// 263 + 128 and tests bit 7, some 9 ticks late: its threshold is about 272 ticks. The
// VIC-20's runs VIA 1 timer 1 one-shot from 263 cycles. Their writers make 210 and 341
// ticks or cycles. As C64 PAL cycles, the table's measure, the C16's lengths are 11.1 %
// longer and the VIC-20's 11.1 % shorter than the C64's; which of them a block is, its
// pilot's lengths tell.
constexpr uint16_t c64_cycles(double machine_cycles, double machine_hz) {
  return uint16_t(machine_cycles * 985248.0 / machine_hz + 0.5);
}
constexpr uint8_t c64_units(double machine_cycles, double machine_hz) {
  return uint8_t(machine_cycles * 985248.0 / machine_hz / 8 + 0.5);
}
inline constexpr double kTedHz = 886724, kVicHz = 1108405;
inline constexpr TurboFormat kTurboTapeC16 = [] {
  TurboFormat f = kTurboTape;
  f.name = "Turbo Tape C16";
  f.threshold_cycles = c64_cycles(272, kTedHz);
  f.zero_units = c64_units(210, kTedHz);
  f.one_units = c64_units(341, kTedHz);
  return f;
}();
inline constexpr TurboFormat kTurboTapeVic20 = [] {
  TurboFormat f = kTurboTape;
  f.name = "Turbo Tape VIC-20";
  f.threshold_cycles = c64_cycles(263, kVicHz);
  f.zero_units = c64_units(210, kVicHz);
  f.one_units = c64_units(341, kVicHz);
  return f;
}();

// A slower relative with the same layout; its constant is an analyser's $42.
inline constexpr TurboFormat kTurboTape526 = [] {
  TurboFormat f = kTurboTape;
  f.name = "Turbotape 526";
  f.threshold_cycles = 536;
  f.zero_units = 0x31;
  f.one_units = 0x4B;
  return f;
}();

// Freeload and its clones: one layout, their own lengths.
inline constexpr TurboFormat kFreeload{.name = "Freeload",
                                       .order = BitOrder::msb_first,
                                       .threshold_cycles = 360,
                                       .zero_units = 0x24,
                                       .one_units = 0x42,
                                       .pilot = Pilot::byte,
                                       .pilot_byte = 0x40,
                                       .min_pilot = 45,
                                       .sync = {0x5A}};
inline constexpr TurboFormat kHitload = [] {
  TurboFormat f = kFreeload;
  f.name = "Hitload";
  f.threshold_cycles = 636;
  f.zero_units = 0x34;
  f.one_units = 0x66;
  return f;
}();
// Analyser values $36, $77 and $9A.
inline constexpr TurboFormat kOdeload = [] {
  TurboFormat f = kFreeload;
  f.name = "Odeload";
  f.threshold_cycles = 438;
  f.zero_units = 0x25;
  f.one_units = 0x50;
  f.pilot_byte = 0x20;
  f.sync = {0xDB};
  return f;
}();
inline constexpr TurboFormat kSlowloadT1 = [] {
  TurboFormat f = kFreeload;
  f.name = "Freeload Slowload";
  f.threshold_cycles = 966;
  f.zero_units = 0x5A;
  f.one_units = 0x85;
  return f;
}();
inline constexpr TurboFormat kSlowloadT2 = [] {
  TurboFormat f = kFreeload;
  f.name = "Freeload Slowload";
  f.threshold_cycles = 1250;
  f.zero_units = 0x66;
  f.one_units = 0xCD;
  return f;
}();

// Visiload: seven known sets of lengths, chosen by the boot; each byte starts with a 1-bit.
constexpr TurboFormat visiload(uint16_t threshold, uint8_t zero, uint8_t one) {
  return {.name = "Visiload",
          .order = BitOrder::msb_first,
          .threshold_cycles = threshold,
          .zero_units = zero,
          .one_units = one,
          .lead_bits = 1,
          .pilot = Pilot::byte,
          .pilot_byte = 0x00,
          .min_pilot = 64,
          .sync = {0x16},
          .checksum = Checksum::none,
          .body = read_visiload_chain};
}

inline constexpr TurboFormat kOcean = [] {
  TurboFormat f = kNovaload;
  f.name = "Ocean/Imagine";
  f.threshold_cycles = 480;
  f.min_pilot = 2800;
  f.sync = {};
  f.checksum = Checksum::none;
  f.body = read_ocean_pages;
  return f;
}();

// Both start a chain with a long pilot of bit 1; the first block tells them apart.
inline constexpr TurboFormat kBleepload{.name = "Bleepload",
                                        .order = BitOrder::msb_first,
                                        .threshold_cycles = 562,
                                        .zero_units = 0x30,
                                        .one_units = 0x5A,
                                        .pilot = Pilot::bit_one,
                                        .min_pilot = 512,
                                        .pilot_ends_in_byte = true,
                                        .checksum = Checksum::by_body,
                                        .body = read_bleepload};
inline constexpr TurboFormat kBleeploadSpecial = [] {
  TurboFormat f = kBleepload;
  f.name = "Bleepload Special";
  f.body = read_bleepload_special;
  return f;
}();

// Its pilot byte, sync and bit order are the boot's.
inline constexpr TurboFormat kBurner{.name = "Burner",
                                     .threshold_cycles = 384,
                                     .zero_units = 0x22,
                                     .one_units = 0x42,
                                     .pilot = Pilot::from_boot,
                                     .min_pilot = 30,
                                     .checksum = Checksum::none,
                                     .boot = read_burner_boot};

inline constexpr TurboFormat kRasterload{.name = "Rasterload",
                                         .order = BitOrder::msb_first,
                                         .threshold_cycles = 512,
                                         .zero_units = 0x26,
                                         .one_units = 0x58,
                                         .pilot = Pilot::byte,
                                         .pilot_byte = 0x80,
                                         .min_pilot = 20,
                                         .sync = {0xFF},
                                         .end_inclusive = true};

inline constexpr TurboFormat kFormats[] = {
    kNovaload,
    kNovaloadSpecial,
    kTurboTape,
    kTurboTapeC16,
    kTurboTapeVic20,
    kTurboTape526,
    kFreeload,
    kHitload,
    kOdeload,
    kSlowloadT1,
    kSlowloadT2,
    visiload(438, 0x25, 0x48),
    visiload(486, 0x25, 0x4B),
    visiload(504, 0x25, 0x54),
    visiload(579, 0x30, 0x5D),
    visiload(657, 0x37, 0x6B),
    visiload(345, 0x1C, 0x37),
    visiload(546, 0x2D, 0x5A),
    kOcean,
    kBleepload,
    kBleeploadSpecial,
    kBurner,
    kRasterload,
};

}  // namespace

std::span<const TurboFormat> turbo_formats() {
  return kFormats;
}

const TurboFormat* turbo_format_named(const char* name) {
  for (const TurboFormat& f : kFormats)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

}  // namespace dubrec
