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
// Turbo Tape's pulses, pilot and countdown, one block per file and no checksum. It stands
// before Turbo Tape 64: its flag $01 is Turbo Tape's ID of a BASIC header, and Turbo Tape's
// reading of it is a header whose data never come, while its own test (the block ends at a
// pause or at the next pilot of a flagged block) fails on a Turbo Tape header.
inline constexpr TurboFormat kAnirog = [] {
  TurboFormat f = kTurboTape;
  f.name = "Anirog";
  f.checksum = Checksum::none;
  f.body = read_anirog_block;
  return f;
}();

// Turbo Tape 64's data block with no header (its length only in a loader's code). After
// Anirog, whose test such a block fails, and before Turbo Tape 64, whose reading of it is
// data without its header; it takes a block only where no header is open and the XOR of
// all it reads comes out 0.
inline constexpr TurboFormat kTurboTapeHeaderless = [] {
  TurboFormat f = kTurboTape;
  f.body = read_turbo_tape_headerless;
  return f;
}();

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

// Lengths, pilot and sync are the boot's (the lengths by its timer constant); format 1 and
// format 2 share them and differ in their first byte, and format 3 follows format 2 (see
// cyberload.cpp). Found only after its boot; it stands in the order of the formats' list, as
// the rows before it have other lengths (Freeload's $24 / $42 lie near Sanxion's set, but
// with a pilot and sync of their own).
inline constexpr TurboFormat kCyberload{.name = "Cyberload",
                                        .order = BitOrder::msb_first,
                                        .pilot = Pilot::from_boot,
                                        .min_pilot = 64,
                                        .checksum = Checksum::by_body,
                                        .body = read_cyberload,
                                        .boot = read_cyberload_boot};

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

// The variant: other pulses, the boot's values a byte away, and a marker and run address
// after the data. Found only by its boot, as Burner is; Burner's boot is tried first.
inline constexpr TurboFormat kBurnerVariant = [] {
  TurboFormat f = kBurner;
  f.name = "Burner variant";
  f.zero_units = 0x23;
  f.boot = read_burner_variant_boot;
  f.body = read_burner_variant;
  return f;
}();

// Named by length: the row's "bit 1" is the long pulse, Pavloda's bit 0 (see pavloda.cpp).
// Only Super Pavloda T2, after it, has a pilot of such pulses (see there).
inline constexpr TurboFormat kPavloda{.name = "Pavloda",
                                      .order = BitOrder::msb_first,
                                      .threshold_cycles = 330,
                                      .zero_units = 0x1F,
                                      .one_units = 0x3F,
                                      .pilot = Pilot::bit_one,
                                      .min_pilot = 514,
                                      .checksum = Checksum::by_body,
                                      .body = read_pavloda};

// Three lengths, S, M and L; the pilot is S and ends in an M. T1's limits are a decoder's;
// T2's are unknown, and lie halfway between its lengths. T2's S is Pavloda's long pulse:
// Pavloda's row, before it, wants a short pulse after that pilot and this one an M, so
// each fails on the other's tape.
inline constexpr TurboFormat kSuperPavlodaT1{.name = "Super Pavloda",
                                             .order = BitOrder::msb_first,
                                             .threshold_cycles = 422,
                                             .zero_units = 0x2E,
                                             .one_units = 0x45,
                                             .pilot = Pilot::bit_zero,
                                             .min_pilot = 1000,
                                             .checksum = Checksum::by_body,
                                             .body = read_super_pavloda,
                                             .long_units = 0x5C,
                                             .long_threshold_cycles = 600};
inline constexpr TurboFormat kSuperPavlodaT2 = [] {
  TurboFormat f = kSuperPavlodaT1;
  f.threshold_cycles = 620;
  f.zero_units = 0x3E;
  f.one_units = 0x5D;
  f.long_units = 0x7C;
  f.long_threshold_cycles = 868;
  return f;
}();

// Virgin and Hi-Tec share pilot and sync ($AA, $A0) and differ in their lengths alone, by
// more than the pilot finder's speed limit; no other row has these pilots.
inline constexpr TurboFormat kVirgin{.name = "Virgin",
                                     .order = BitOrder::msb_first,
                                     .threshold_cycles = 350,
                                     .zero_units = 0x21,
                                     .one_units = 0x3B,
                                     .pilot = Pilot::byte,
                                     .pilot_byte = 0xAA,
                                     .min_pilot = 16,
                                     .sync = {0xA0},
                                     .checksum = Checksum::xor_data,
                                     .body = read_virgin_block};
inline constexpr TurboFormat kHiTec = [] {
  TurboFormat f = kVirgin;
  f.name = "Hi-Tec";
  f.threshold_cycles = 382;
  f.zero_units = 0x25;
  f.one_units = 0x45;
  return f;
}();

// A pilot of $10 bytes, which no other row has; T2's constant is an analyser's $27.
inline constexpr TurboFormat kJiffyLoadT1{.name = "Jiffy Load",
                                          .order = BitOrder::msb_first,
                                          .threshold_cycles = 240,
                                          .zero_units = 0x17,
                                          .one_units = 0x21,
                                          .pilot = Pilot::byte,
                                          .pilot_byte = 0x10,
                                          .min_pilot = 200,
                                          .checksum = Checksum::none,
                                          .body = read_jiffy_load};
inline constexpr TurboFormat kJiffyLoadT2 = [] {
  TurboFormat f = kJiffyLoadT1;
  f.threshold_cycles = 317;
  f.zero_units = 0x1F;
  f.one_units = 0x30;
  return f;
}();

// Snakeload: after a bit-0 pilot and a sync bit, as Novaload's and Ocean's, an identifier
// of 5 or 8 bytes, which no other format has there: its rows go before theirs. 5.0 has two
// sets of lengths.
inline constexpr TurboFormat kSnakeload50{.name = "Snakeload 5.0",
                                          .order = BitOrder::msb_first,
                                          .threshold_cycles = 632,
                                          .zero_units = 0x3F,
                                          .one_units = 0x5F,
                                          .pilot = Pilot::bit_zero,
                                          .min_pilot = 1800,
                                          .sync = {0x65, 0x69, 0x6C, 0x79, 0x4B},
                                          .checksum = Checksum::by_body,
                                          .body = read_snakeload50};
// The boot's usual constant, 1023 cycles, is this set's.
inline constexpr TurboFormat kSnakeload50Slow = [] {
  TurboFormat f = kSnakeload50;
  f.threshold_cycles = 1023;
  f.zero_units = 0x60;
  f.one_units = 0xA0;
  return f;
}();
// 5.1's identifier is one of several names, which its body knows: one row walks each pilot.
inline constexpr TurboFormat kSnakeload51{.name = "Snakeload 5.1",
                                          .order = BitOrder::msb_first,
                                          .threshold_cycles = 446,
                                          .zero_units = 0x28,
                                          .one_units = 0x48,
                                          .pilot = Pilot::bit_zero,
                                          .min_pilot = 1800,
                                          .checksum = Checksum::by_body,
                                          .body = read_snakeload51};

// Power Load: Turbo Tape 64's pilot byte and countdown, which goes on to $00; that $00 is
// also Turbo Tape's ID of a data block, so its row goes first and leaves a block to Turbo
// Tape where a Turbo Tape header waits for its data.
inline constexpr TurboFormat kPowerLoad{.name = "Power Load",
                                        .order = BitOrder::msb_first,
                                        .threshold_cycles = 263,
                                        .zero_units = 0x1C,
                                        .one_units = 0x29,
                                        .pilot = Pilot::byte,
                                        .pilot_byte = 0x02,
                                        .min_pilot = 400,
                                        .sync = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                        .checksum = Checksum::by_body,
                                        .body = read_power_load,
                                        .program_boot = read_power_load_boot};

// The formats below share no pilot with the rows above them but those named. Alien
// Syndrome's pilot and sync are Burner's on some tapes; Burner is read only after its boot
// has named them, and so goes first. The constant is an analyser's $2C.
inline constexpr TurboFormat kAlienSyndrome{.name = "Alien Syndrome",
                                            .order = BitOrder::msb_first,
                                            .threshold_cycles = 357,
                                            .zero_units = 0x20,
                                            .one_units = 0x43,
                                            .pilot = Pilot::byte,
                                            .pilot_byte = 0xE3,
                                            .min_pilot = 4,
                                            .sync = {0xED},
                                            .checksum = Checksum::by_body,
                                            .body = read_alien_syndrome};

// Two bytes of bit 0 before the sync, which the loader does not look for: all of them, as
// fewer are found all over other formats' data. The first bit 1 is the lowest bit of $D1.
inline constexpr TurboFormat kJetload{.name = "Jetload",
                                      .order = BitOrder::lsb_first,
                                      .threshold_cycles = 480,
                                      .zero_units = 0x33,
                                      .one_units = 0x58,
                                      .pilot = Pilot::bit_zero,
                                      .min_pilot = 16,
                                      .pilot_ends_in_byte = true,
                                      .sync = {0xD1, 0x2E},
                                      .checksum = Checksum::none,
                                      .body = read_jetload};

inline constexpr TurboFormat kMicroload{.name = "Microload",
                                        .order = BitOrder::lsb_first,
                                        .threshold_cycles = 333,
                                        .zero_units = 0x1C,
                                        .one_units = 0x36,
                                        .pilot = Pilot::byte,
                                        .pilot_byte = 0xA0,
                                        .min_pilot = 50,
                                        .sync = {0x0A, 9, 8, 7, 6, 5, 4, 3, 2, 1},
                                        .checksum = Checksum::by_body,
                                        .body = read_microload};
// Its Blue Ribbon variant, in two sets of lengths; constants from an analyser's $2A and $34.
inline constexpr TurboFormat kBlueRibbon = [] {
  TurboFormat f = kMicroload;
  f.name = "Microload Blue Ribbon";
  f.threshold_cycles = 341;
  f.zero_units = 0x1D;
  f.one_units = 0x33;
  f.pilot_byte = 0xA5;
  f.body = read_microload_variant;
  return f;
}();
inline constexpr TurboFormat kBlueRibbonSlow = [] {
  TurboFormat f = kBlueRibbon;
  f.threshold_cycles = 422;
  f.zero_units = 0x2A;
  f.one_units = 0x42;
  return f;
}();

// A bit-1 pilot and a bit-0 sync bit, as Bleepload's and Action Replay's, with shorter
// pulses; the end address is the last byte's.
inline constexpr TurboFormat kFlashload{.name = "Flashload",
                                        .order = BitOrder::msb_first,
                                        .threshold_cycles = 280,
                                        .zero_units = 0x1F,
                                        .one_units = 0x31,
                                        .pilot = Pilot::bit_one,
                                        .min_pilot = 256,
                                        .sync = {0x33},
                                        .end_inclusive = true};

inline constexpr TurboFormat kAccolade{.name = "Accolade",
                                       .order = BitOrder::msb_first,
                                       .threshold_cycles = 490,
                                       .zero_units = 0x29,
                                       .one_units = 0x4A,
                                       .pilot = Pilot::byte,
                                       .pilot_byte = 0x0F,
                                       .min_pilot = 4,
                                       .sync = {0xAA},
                                       .checksum = Checksum::by_body,
                                       .body = read_accolade};

inline constexpr TurboFormat kAudiogenic{.name = "Audiogenic",
                                         .order = BitOrder::msb_first,
                                         .threshold_cycles = 319,
                                         .zero_units = 0x1A,
                                         .one_units = 0x36,
                                         .pilot = Pilot::byte,
                                         .pilot_byte = 0xF0,
                                         .min_pilot = 4,
                                         .sync = {0xAA},
                                         .checksum = Checksum::by_body,
                                         .body = read_audiogenic};

// Bleepload's pilot pulses are a little longer; its first block starts without a sync byte.
inline constexpr TurboFormat kActionReplay{.name = "Action Replay",
                                           .order = BitOrder::lsb_first,
                                           .threshold_cycles = 464,
                                           .zero_units = 0x23,
                                           .one_units = 0x53,
                                           .pilot = Pilot::bit_one,
                                           .min_pilot = 1500,
                                           .sync = {0x52, 0x42},
                                           .checksum = Checksum::by_body,
                                           .body = read_action_replay};

// Rack-It: everything but its lengths from the boot, which is what confirms it; so it goes
// with Burner, before the rows that any pilot of theirs may fit.
inline constexpr TurboFormat kRackIt{.name = "Rack-It",
                                     .threshold_cycles = 352,
                                     .zero_units = 0x1D,
                                     .one_units = 0x3D,
                                     .pilot = Pilot::from_boot,
                                     .min_pilot = 50,
                                     .checksum = Checksum::by_body,
                                     .body = read_rackit,
                                     .program_boot = read_rackit_boot};

inline constexpr TurboFormat kFormats[] = {
    kSnakeload50,
    kSnakeload50Slow,
    kSnakeload51,
    kNovaload,
    kNovaloadSpecial,
    kPowerLoad,
    kAnirog,
    kTurboTapeHeaderless,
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
    kCyberload,
    kBleepload,
    kBleeploadSpecial,
    kBurner,
    kBurnerVariant,
    kRackIt,
    kRasterload,
    kPavloda,
    kSuperPavlodaT1,
    kSuperPavlodaT2,
    kVirgin,
    kHiTec,
    kJiffyLoadT1,
    kJiffyLoadT2,
    kAlienSyndrome,
    kJetload,
    kMicroload,
    kBlueRibbon,
    kBlueRibbonSlow,
    kFlashload,
    kAccolade,
    kAudiogenic,
    kActionReplay,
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
