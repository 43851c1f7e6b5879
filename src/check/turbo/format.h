// A turbo loader's tape format as one row of numbers: how its pulses stand for bits, how a
// byte is framed, the pilot and sync before each block, and how the block's length and
// checksum are found. One scanner (scan.h) reads every row; a format whose blocks do
// not follow the common [start][end][data][check] shape names a body hook that reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace dubrec {

enum class BitOrder : uint8_t { lsb_first, msb_first };

// What stands before a block's sync. A bit pilot is a run of one bit, ended by one bit of
// the other value (the sync bit); a byte pilot is one byte repeated. A pilot from the boot
// is a byte pilot whose byte (and sync, and bit order) only the boot's loader knows: the
// format is not looked for until a boot hook has read them.
enum class Pilot : uint8_t { bit_zero, bit_one, byte, from_boot };

enum class Checksum : uint8_t {
  none,      // the loader checks nothing: a block reads or does not, but is never "good"
  xor_data,  // one byte after the data: the XOR of the data bytes
  by_body,   // the body hook checks its own
};

struct SyncBytes {
  uint8_t length = 0;
  std::array<uint8_t, 10> bytes{};  // Power Load's countdown runs on to $00
  constexpr SyncBytes() = default;
  constexpr SyncBytes(std::initializer_list<uint8_t> list) {
    for (uint8_t b : list)
      bytes[length++] = b;
  }
  std::span<const uint8_t> view() const { return {bytes.data(), length}; }
};

struct TurboFormat;
class TurboBody;

// Reads what follows the sync into one or more blocks. Returns false when what it finds is
// not this format after all (nothing is kept then).
using BodyHook = bool (*)(TurboBody& body);
// Reads what a format's loader in the ROM header before the blocks sets up for them, into
// the tape's copy of the row. Returns false if the header holds no such loader.
using BootHook = bool (*)(std::span<const uint8_t> rom_header, TurboFormat& row);
// The same for a loader in the ROM program itself: its header and its data.
using ProgramBootHook = bool (*)(std::span<const uint8_t> rom_header,
                                 std::span<const uint8_t> rom_data, TurboFormat& row);

struct TurboFormat {
  const char* name = "";
  BitOrder order = BitOrder::msb_first;
  // The loader's timer constant, in C64 PAL cycles: a longer pulse is bit 1.
  uint16_t threshold_cycles = 0;
  // The pulses a mastering deck writes for 0 and 1, in TAP units (8 cycles).
  uint8_t zero_units = 0, one_units = 0;
  // 1-bits before the 8 data bits of every byte (pilot bytes too).
  uint8_t lead_bits = 0;
  Pilot pilot = Pilot::byte;
  uint8_t pilot_byte = 0;
  // The shortest pilot taken for one: pulses of a bit pilot, bytes of a byte pilot.
  uint16_t min_pilot = 0;
  // The bit that ends a bit pilot is the first bit of the next byte, not a sync bit.
  bool pilot_ends_in_byte = false;
  SyncBytes sync{};
  Checksum checksum = Checksum::xor_data;
  // The default body's end address counts the last byte (the data is end - start + 1).
  bool end_inclusive = false;
  BodyHook body = nullptr;  // nullptr: [start LE][end LE][data][check]
  BootHook boot = nullptr;
  ProgramBootHook program_boot = nullptr;
  // Visiload keeps these in memory where later blocks load; a tape's copy of the row
  // follows them (see visiload.cpp).
  uint8_t extra_header_bytes = 0;
  // Formats of three pulse lengths (Super Pavloda): the longest, and the limit in cycles
  // between it and the middle one (bit 1's above).
  uint8_t long_units = 0;
  uint16_t long_threshold_cycles = 0;
  // Power Load keeps the addresses of its headerless blocks in its loader; a tape's copy of
  // the row holds them (an end of 0: not known).
  uint32_t block_start = 0, block_end = 0;
  // The value a body's checksum starts from, where a loader starts it elsewhere than at 0
  // (Rack-It's, from its boot).
  uint8_t check_start = 0;
};

// The formats in the order they are tried: the most common first, and of formats that share
// a pilot the one with the stricter header first.
std::span<const TurboFormat> turbo_formats();

// The format of that name (nullptr if none): for tests and fixtures.
const TurboFormat* turbo_format_named(const char* name);

}  // namespace dubrec
