/*
 * Builds tapes in memory with the ROM encoder and writes them out as TAP files. The data bytes
 * come from a fixed generator, so repeated calls ask for the same data. A builder fills an encoder
 * block by block, and the resulting pulses, in clock cycles, are turned into TAP units when the
 * file is written.
 */
#include "realtime/standin_tapes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/rom_tape_encoder.h"
#include "tap/tap_writer.h"

namespace dubrec::realtime {
namespace {

constexpr uint32_t kShortPilot = 0x800;  // about 0.8 s
constexpr size_t kShortBlockBytes = 96;
constexpr size_t kMediumBlockBytes = 256;
constexpr uint16_t kLongFileSizes[] = {2048, 4096};
constexpr uint8_t kFileTypeData = 3;  // a program loaded where its header says

// A fixed, cheap sequence of bytes, so that the data is not a run of one value.
std::vector<uint8_t> data_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    b = uint8_t(seed >> 16);
  }
  return bytes;
}

TapeSignal c64_pal(const RomTapeEncoder& tape) {
  return {tape.pulses(), kTapClockHz[0][0], false};
}

}  // namespace

TapeSignal short_rom_tape() {
  RomTapeEncoder tape;
  tape.block(kShortPilot, data_bytes(kShortBlockBytes, 7));
  return c64_pal(tape);
}

TapeSignal medium_rom_tape() {
  RomTapeEncoder tape;
  tape.block(kShortPilot, data_bytes(kMediumBlockBytes, 7));
  return c64_pal(tape);
}

TapeSignal long_rom_tape() {
  RomTapeEncoder tape;
  uint16_t start = 0x1000;
  int n = 0;
  for (uint16_t size : kLongFileSizes) {
    char name[17];
    std::snprintf(name, sizeof name, "STANDIN FILE %d", ++n);
    tape.block(kRomHeaderPilot,
               rom_header_block(kFileTypeData, start, uint16_t(start + size), name));
    tape.block(kRomDataPilot, data_bytes(size, uint32_t(n)));
    // The files lie end to end: the first runs from 0x1000 up to 0x1800, where the second starts.
    start = uint16_t(start + size);
  }
  return c64_pal(tape);
}

std::string write_tap_v1(const std::string& path, const TapeSignal& tape) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path + ": cannot create: " + std::strerror(errno);
  TapWriter writer(f, 1);
  writer.write_header(0, 0);
  for (uint64_t cycles : tape.pulses) {
    // One unit is 8 cycles; adding 4 rounds to the nearest, so 100 cycles become 13 units and 99
    // become 12.
    int64_t units = int64_t((cycles + 4) / 8);
    if (units >= 1 && units <= kTapMaxPulseByte)
      writer.write_pulse_byte(uint8_t(units));
    else
      writer.write_longpulse(units);
  }
  if (!writer.finish()) return path + ": write error";
  return {};
}

}  // namespace dubrec::realtime
