// A 64 MB capture (32M entries) of a C64 tape full of ROM-format programs, one of a game
// tape, a ROM boot and then turbo blocks of several formats, one of the later formats, one
// of long Ocean chains and the C16's and VIC-20's Turbo Tape, and one of pulses of no
// format: the conversion of each into a TAP file as the run does it, and the tape check of
// that file, from its pulses in memory and from the file as the run reads it back. The
// check should take less than the conversion. Beside it, the picture of half an hour of
// tape (dubrec-check --picture), which should take well under a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/units.h"
#include "check/tape_check.h"
#include "check/turbo/fixtures.h"
#include "check/turbo/fixtures/game_b.h"
#include "common/bench_support.h"
#include "display/tape_picture.h"
#include "flow/check_picture.h"
#include "sim/rom_tape_encoder.h"
#include "tap/convert.h"
#include "tap/synth_capture.h"
#include "tap/tap_reader.h"
#include "tap/tap_writer.h"

namespace dubrec {
namespace {

constexpr size_t kEntries = size_t(64) * kMegabyte / 2;
constexpr uint32_t kC64PalFrequency = 123156;  // TAP units per second
constexpr size_t kProgramBytes = 20000;

// Plays pulses in cycles into the capture with a little timing noise, until it is full.
class CapturePlayer {
 public:
  explicit CapturePlayer(uint32_t seed) : rng_(seed) {}
  bool full() const { return synth_.entries() + 2 >= kEntries; }
  void play(const std::vector<uint64_t>& cycles) {
    const double ticks_per_cycle = double(kTimerHz) / kTapClockHz[0][0];
    for (uint64_t c : cycles) {
      if (full()) break;
      synth_.pulse(uint64_t(double(c) * ticks_per_cycle) + rng_() % 9 - 4);
    }
  }
  std::vector<uint8_t> finish() {
    std::vector<uint8_t> bytes = synth_.finish();
    bytes.resize(kEntries * 2);
    return bytes;
  }
  std::vector<uint8_t> random_bytes(size_t n) {
    std::vector<uint8_t> data(n);
    for (uint8_t& b : data)
      b = uint8_t(rng_());
    return data;
  }

 private:
  std::mt19937 rng_;
  test::CaptureSynth synth_;
};

std::vector<uint8_t> program(CapturePlayer& p, std::vector<uint8_t> data) {
  RomTapeEncoder e;
  e.block(kRomHeaderPilot, rom_header_block(kRomFileTypeBasic, kBasicStart,
                                            uint16_t(kBasicStart + data.size()), "BENCH"));
  e.block(kRomDataPilot, data);
  p.play(e.pulses());
  return data;
}

// Programs of random bytes, each a header and a data block with their repeats.
std::vector<uint8_t> make_rom_capture() {
  CapturePlayer p(11);
  while (!p.full())
    program(p, p.random_bytes(kProgramBytes));
  return p.finish();
}

// A boot, then Novaload files and Special pages, Turbo Tape files and Freeload blocks.
std::vector<uint8_t> make_turbo_capture() {
  CapturePlayer p(12);
  program(p, p.random_bytes(200));
  while (!p.full()) {
    test::TurboWriter nova(0x24, 0x56, false);
    nova.pause(0.3);
    test::novaload_file(nova, "BENCH", 0x0801, p.random_bytes(kProgramBytes));
    test::novaload_special(nova, 0x10, p.random_bytes(40 * 256));
    nova.pause(0.3);
    p.play(nova.pulses());
    test::TurboWriter tt(0x1A, 0x28, true);
    test::turbo_tape_file(tt, "BENCH", 0x0801, p.random_bytes(kProgramBytes));
    tt.pause(0.3);
    p.play(tt.pulses());
    test::TurboWriter free(0x24, 0x42, true);
    test::freeload_block(free, 0x1000, p.random_bytes(kProgramBytes));
    free.pause(0.3);
    p.play(free.pulses());
  }
  return p.finish();
}

// A boot that is Power Load's loader, then blocks of the later formats: Power Load,
// Accolade, Audiogenic pages, Snakeload 5.1, Action Replay at its faster rate, Microload,
// Alien Syndrome, Flashload and Jetload.
std::vector<uint8_t> make_later_turbo_capture() {
  CapturePlayer p(13);
  RomTapeEncoder boot;
  std::vector<uint8_t> loader = test::power_load_loader(0x0801, uint16_t(0x0801 + kProgramBytes));
  boot.block(kRomHeaderPilot, rom_header_block(kRomFileTypeBasic, 0xCE47,
                                               uint16_t(0xCE47 + loader.size()), "BENCH"));
  boot.block(kRomDataPilot, loader);
  p.play(boot.pulses());
  while (!p.full()) {
    auto block = [&p](uint8_t zero, uint8_t one, bool msb, auto write) {
      test::TurboWriter w(zero, one, msb);
      w.pause(0.3);
      write(w);
      p.play(w.pulses());
    };
    block(0x1C, 0x29, true, [&](test::TurboWriter& w) {
      test::power_load_block(w, p.random_bytes(kProgramBytes), p.random_bytes(30));
    });
    block(0x29, 0x4A, true, [&](test::TurboWriter& w) {
      test::accolade_file(w, "BENCH", 0x0801, p.random_bytes(kProgramBytes));
    });
    block(0x1A, 0x36, true, [&](test::TurboWriter& w) {
      std::vector<uint8_t> pages(40);
      for (size_t i = 0; i < pages.size(); ++i)
        pages[i] = uint8_t(0x10 + i);
      test::audiogenic_chain(w, pages, p.random_bytes(40 * 256));
    });
    block(0x28, 0x48, true, [&](test::TurboWriter& w) {
      test::snakeload51_block(w, test::kEldritch, 1, 0x0801, p.random_bytes(kProgramBytes));
    });
    block(0x23, 0x53, false, [&](test::TurboWriter& w) {
      test::action_replay_file(w, p.random_bytes(kProgramBytes), true);
    });
    block(0x1C, 0x36, false, [&](test::TurboWriter& w) {
      test::microload_block(w, 0x0801, p.random_bytes(kProgramBytes));
    });
    block(0x20, 0x43, true, [&](test::TurboWriter& w) {
      test::alien_syndrome_block(w, 1, 0x0801, p.random_bytes(kProgramBytes));
    });
    block(0x1F, 0x31, true, [&](test::TurboWriter& w) {
      test::flashload_block(w, 0x0801, p.random_bytes(kProgramBytes));
    });
    block(0x33, 0x58, false, [&](test::TurboWriter& w) {
      test::jetload_block(w, 0x0801, p.random_bytes(kProgramBytes));
    });
  }
  return p.finish();
}

// Pulses of any length from 20 to 119 units: no format's, so every row looks everywhere.
std::vector<uint8_t> make_noise_capture() {
  CapturePlayer p(14);
  std::mt19937 rng(15);
  std::vector<uint64_t> pulses(1 << 16);
  while (!p.full()) {
    for (uint64_t& c : pulses)
      c = 8 * (20 + rng() % 100);
    p.play(pulses);
  }
  return p.finish();
}

// A boot, then long Ocean chains (300 pages after one pilot, pages that jump) and Turbo
// Tape files as the C16 and the VIC-20 write them, sampled with the C64's clock: the rows
// told apart by their timing, and chains read to their end.
std::vector<uint8_t> make_chain_capture() {
  CapturePlayer p(13);
  program(p, p.random_bytes(200));
  std::vector<test::OceanUnit> units;
  for (size_t u = 0; u < 300; ++u)
    units.push_back({uint8_t(u % 5 == 0 ? 0x82 : 0x00), uint8_t(1 + (u * 37) % 254)});
  while (!p.full()) {
    test::TurboWriter ocean(0x24, 0x56, false);
    ocean.pause(0.3);
    test::ocean_chain(ocean, false, units, p.random_bytes(4096));
    ocean.pause(0.3);
    p.play(ocean.pulses());
    test::TurboWriter c16(0x1D, 0x2F, true);
    test::turbo_tape_file(c16, "BENCH", 0x1001, p.random_bytes(kProgramBytes));
    c16.pause(0.3);
    p.play(c16.pulses());
    test::TurboWriter vic(0x17, 0x26, true);
    test::turbo_tape_file(vic, "BENCH", 0x1201, p.random_bytes(kProgramBytes));
    vic.pause(0.3);
    p.play(vic.pulses());
  }
  return p.finish();
}

// A capture, the TAP file it converts into, and that file read back.
class BenchTape {
 public:
  BenchTape(const char* name, std::vector<uint8_t> (*make)()) : name(name), make(make) {}

  const std::vector<uint8_t>& capture() {
    if (bytes.empty()) bytes = make();
    return bytes;
  }
  int32_t pulse_count() { return int32_t(capture().size() / 2) - 2; }
  const std::string& path() {
    static const bench::BenchDir dir("bench_check");
    if (file.empty()) file = dir.file(name);
    return file;
  }
  bool write() {
    return write_tap_file(std::fopen(path().c_str(), "wb"), capture().data(), pulse_count(),
                          kC64PalFrequency, 0, 0);
  }
  const TapFile& recording() {
    if (!tap) {
      if (!write()) std::abort();
      TapReadResult r = read_tap_file(path());
      if (!r.tap) std::abort();
      tap = std::move(r.tap);
    }
    return *tap;
  }

 private:
  const char* name;
  std::vector<uint8_t> (*make)();
  std::vector<uint8_t> bytes;
  std::string file;
  std::optional<TapFile> tap;
};

BenchTape rom_tape{"rom.tap", make_rom_capture};
BenchTape turbo_tape{"turbo.tap", make_turbo_capture};
BenchTape later_tape{"later.tap", make_later_turbo_capture};
BenchTape noise_tape{"noise.tap", make_noise_capture};
BenchTape chain_tape{"chains.tap", make_chain_capture};

void BM_ConvertRecording(benchmark::State& state, BenchTape* t) {
  t->capture();
  for (auto _ : state)
    if (!t->write()) state.SkipWithError("TAP write failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * t->pulse_count());
}

void BM_ConvertOnly(benchmark::State& state, BenchTape* t) {
  std::vector<uint8_t> out(kEntries);
  const std::vector<uint8_t>& capture = t->capture();
  for (auto _ : state) {
    bench::MemorySink sink = convert_pulses(capture.data(), t->pulse_count(), kC64PalFrequency,
                                            bench::MemorySink{out.data()});
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * t->pulse_count());
}

PulseTrain train_of(const TapFile& tap) {
  return {tap.pulses, tap.header.clock_hz, tap.header.platform, tap.half_wave()};
}

void report_files(benchmark::State& state, const TapeReport& r) {
  state.counters["files"] = double(r.files.size());
  state.counters["bad_files"] = double(r.bad_files());
  state.counters["turbo_blocks"] = double(r.turbo.size());
  state.counters["bad_turbo_blocks"] = double(r.bad_turbo_blocks());
}

void BM_CheckPulses(benchmark::State& state, BenchTape* t) {
  const TapFile& tap = t->recording();
  TapeReport r;
  for (auto _ : state) {
    r = check_tape(train_of(tap));
    benchmark::DoNotOptimize(r);
  }
  report_files(state, r);
  state.SetItemsProcessed(int64_t(state.iterations() * tap.pulses.size()));
}

void BM_ReadAndCheckFile(benchmark::State& state, BenchTape* t) {
  t->recording();
  TapeReport r;
  for (auto _ : state) {
    TapReadResult read = read_tap_file(t->path());
    if (!read.tap) state.SkipWithError("read failed");
    r = check_tape(train_of(*read.tap));
    benchmark::DoNotOptimize(r);
  }
  report_files(state, r);
}

// The floor: one pass over the pulses in memory.
void BM_SumPulses(benchmark::State& state, BenchTape* t) {
  const TapFile& tap = t->recording();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t p : tap.pulses)
      sum += p;
    benchmark::DoNotOptimize(sum);
  }
}

// Half an hour of tape or more, 6 million pulses at least, with a little noise on each:
// the ROM programs, or a boot and turbo files. Drawn as dubrec-check --picture draws it.
constexpr uint64_t kHalfHourCycles = uint64_t(30) * 60 * kTapClockHz[0][0];
constexpr size_t kHalfHourPulses = 6000000;

std::vector<uint64_t> noisy(std::mt19937& rng, const std::vector<uint64_t>& cycles) {
  std::vector<uint64_t> out;
  out.reserve(cycles.size());
  for (uint64_t c : cycles)
    out.push_back(c + rng() % 17 - 8);
  return out;
}

struct HalfHourTape {
  std::vector<uint64_t> pulses;
  uint64_t cycles = 0;
  void add(const std::vector<uint64_t>& more) {
    pulses.insert(pulses.end(), more.begin(), more.end());
    for (uint64_t c : more)
      cycles += c;
  }
};

std::vector<uint64_t> half_hour_rom_tape() {
  std::mt19937 rng(21);
  HalfHourTape t;
  while (t.cycles < kHalfHourCycles || t.pulses.size() < kHalfHourPulses) {
    std::vector<uint8_t> data(kProgramBytes);
    for (uint8_t& b : data)
      b = uint8_t(rng());
    RomTapeEncoder e;
    e.block(kRomHeaderPilot, rom_header_block(kRomFileTypeBasic, kBasicStart,
                                              uint16_t(kBasicStart + data.size()), "BENCH"));
    e.block(kRomDataPilot, data);
    t.add(noisy(rng, e.pulses()));
  }
  return t.pulses;
}

std::vector<uint64_t> half_hour_turbo_tape() {
  std::mt19937 rng(22);
  HalfHourTape t;
  auto bytes = [&rng](size_t n) {
    std::vector<uint8_t> data(n);
    for (uint8_t& b : data)
      b = uint8_t(rng());
    return data;
  };
  RomTapeEncoder boot;
  boot.block(kRomHeaderPilot,
             rom_header_block(kRomFileTypeBasic, kBasicStart, kBasicStart + 200, "BOOT"));
  boot.block(kRomDataPilot, bytes(200));
  t.add(noisy(rng, boot.pulses()));
  while (t.cycles < kHalfHourCycles || t.pulses.size() < kHalfHourPulses) {
    test::TurboWriter nova(0x24, 0x56, false);
    nova.pause(0.3);
    test::novaload_file(nova, "BENCH", 0x0801, bytes(kProgramBytes));
    nova.pause(0.3);
    t.add(noisy(rng, nova.pulses()));
    test::TurboWriter tt(0x1A, 0x28, true);
    test::turbo_tape_file(tt, "BENCH", 0x0801, bytes(kProgramBytes));
    tt.pause(0.3);
    t.add(noisy(rng, tt.pulses()));
  }
  return t.pulses;
}

// The check of the same tape, to set the picture's time against.
void BM_CheckHalfHourTape(benchmark::State& state, std::vector<uint64_t> (*make)()) {
  std::vector<uint64_t> pulses = make();
  TapeReport r;
  for (auto _ : state) {
    r = check_tape({pulses, kTapClockHz[0][0], 0, false});
    benchmark::DoNotOptimize(r);
  }
  report_files(state, r);
}

// The marks of the check's findings and the picture in memory; the PNG is measured apart.
void BM_DrawHalfHourTape(benchmark::State& state, std::vector<uint64_t> (*make)()) {
  std::vector<uint64_t> pulses = make();
  TapeReport r = check_tape({pulses, kTapClockHz[0][0], 0, false});
  TapePicture drawn;
  for (auto _ : state) {
    CheckedPicture picture;
    picture_of_check(r, pulses, {}, picture);
    drawn = draw_tape_picture(picture.data);
    benchmark::DoNotOptimize(drawn);
  }
  report_files(state, r);
  state.counters["pulses"] = double(pulses.size());
  state.counters["minutes"] = double(r.total_cycles) / kTapClockHz[0][0] / 60;
  state.SetItemsProcessed(int64_t(state.iterations() * pulses.size()));
}

void BM_WriteHalfHourPicture(benchmark::State& state, std::vector<uint64_t> (*make)()) {
  std::vector<uint64_t> pulses = make();
  TapeReport r = check_tape({pulses, kTapClockHz[0][0], 0, false});
  CheckedPicture picture;
  picture_of_check(r, pulses, {}, picture);
  TapePicture drawn = draw_tape_picture(picture.data);
  static const bench::BenchDir dir("bench_picture");
  std::string error;
  for (auto _ : state)
    if (!save_indexed_png(dir.file("tape.png"), drawn.image, error)) state.SkipWithError("write");
  state.counters["bytes"] = double(std::filesystem::file_size(dir.file("tape.png")));
}

BENCHMARK_CAPTURE(BM_CheckHalfHourTape, rom, half_hour_rom_tape)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckHalfHourTape, turbo, half_hour_turbo_tape)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawHalfHourTape, rom, half_hour_rom_tape)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawHalfHourTape, turbo, half_hour_turbo_tape)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteHalfHourPicture, rom, half_hour_rom_tape)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#define DUBREC_BENCH_TAPES(f)                                                              \
  BENCHMARK_CAPTURE(f, rom, &rom_tape)->UseRealTime()->Unit(benchmark::kMillisecond);      \
  BENCHMARK_CAPTURE(f, turbo, &turbo_tape)->UseRealTime()->Unit(benchmark::kMillisecond);  \
  BENCHMARK_CAPTURE(f, later, &later_tape)->UseRealTime()->Unit(benchmark::kMillisecond);  \
  BENCHMARK_CAPTURE(f, chains, &chain_tape)->UseRealTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(f, noise, &noise_tape)->UseRealTime()->Unit(benchmark::kMillisecond)

DUBREC_BENCH_TAPES(BM_ConvertRecording);
DUBREC_BENCH_TAPES(BM_ConvertOnly);
DUBREC_BENCH_TAPES(BM_CheckPulses);
DUBREC_BENCH_TAPES(BM_ReadAndCheckFile);
DUBREC_BENCH_TAPES(BM_SumPulses);

}  // namespace
}  // namespace dubrec

BENCHMARK_MAIN();
