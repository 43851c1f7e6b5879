// The turbo scanner on arbitrary pulses, with or without a ROM header before them whose
// loader may set a format's values (the boot hooks): every body and boot hook is reached
// from inputs a few kilobytes long, which a whole TAP file with a ROM boot is not. Blocks
// and known stretches lie within the pulses and in tape order; a good block has a checksum.
//   byte 0, bit 0: the next 192 bytes are the ROM header; then one byte per pulse, its
//   TAP unit (0: a pause of 0.3 s).
#include <cstdint>
#include <span>
#include <vector>

#include "check/turbo/scan.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kRomHeader = 192;
constexpr uint64_t kPauseCycles = 295574;

void check_scan(const dubrec::TurboScan& s, size_t waves, uint64_t total) {
  size_t last_end = 0;
  for (const dubrec::TurboBlock& b : s.blocks) {
    FUZZ_CHECK(b.pilot_wave <= b.first_wave && b.first_wave <= b.end_wave && b.end_wave <= waves,
               "block waves %zu %zu %zu of %zu", b.pilot_wave, b.first_wave, b.end_wave, waves);
    FUZZ_CHECK(b.pilot_wave >= last_end, "block at wave %zu before the last's end %zu",
               b.pilot_wave, last_end);
    FUZZ_CHECK(b.end_cycles <= total, "block ends at %llu of %llu",
               (unsigned long long)b.end_cycles, (unsigned long long)total);
    FUZZ_CHECK(!b.start || !b.end || *b.start <= *b.end, "block %u-%u", *b.start, *b.end);
    FUZZ_CHECK(!b.good() || b.checksum == dubrec::ChecksumState::good, "good without checksum");
    FUZZ_CHECK(b.format != nullptr && b.format->name[0] != 0, "block without its format");
    last_end = b.end_wave;
  }
  size_t known_end = 0;
  for (const dubrec::KnownStretch& k : s.known) {
    FUZZ_CHECK(k.begin >= known_end && k.begin <= k.end && k.end <= waves,
               "known %zu-%zu after %zu of %zu", k.begin, k.end, known_end, waves);
    known_end = k.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> in(data + 1, size - 1);
  std::vector<uint8_t> boot;
  if ((data[0] & 1) && in.size() >= kRomHeader) {
    boot.assign(in.begin(), in.begin() + kRomHeader);
    in = in.subspan(kRomHeader);
  }
  std::vector<uint64_t> pulses;
  uint64_t total = 0;
  for (uint8_t u : in) {
    pulses.push_back(u ? uint64_t(u) * 8 : kPauseCycles);
    total += pulses.back();
  }
  dubrec::TapeUnits units(pulses);
  dubrec::WaveRange all{0, pulses.size(), 0, boot};
  check_scan(dubrec::scan_turbo(units, 985248, std::span(&all, 1)), pulses.size(), total);
  return 0;
}
