// A 64 MB capture (32M entries) of a C64 tape full of ROM-format programs: its conversion into
// a TAP file as the run does it, and the tape check of that file, from its pulses in memory
// and from the file as the run reads it back. The check should take less than the conversion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/units.h"
#include "check/tape_check.h"
#include "common/bench_support.h"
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

// Programs of random bytes, each a header and a data block with their repeats, played with
// a little timing noise, until the capture is full.
std::vector<uint8_t> make_capture() {
  std::mt19937 rng(11);
  test::CaptureSynth synth;
  const double ticks_per_cycle = double(kTimerHz) / kTapClockHz[0][0];
  while (synth.entries() + 2 < kEntries) {
    std::vector<uint8_t> data(kProgramBytes);
    for (uint8_t& b : data)
      b = uint8_t(rng());
    RomTapeEncoder e;
    e.block(kRomHeaderPilot, rom_header_block(kRomFileTypeBasic, kBasicStart,
                                              uint16_t(kBasicStart + data.size()), "BENCH"));
    e.block(kRomDataPilot, data);
    for (uint64_t cycles : e.pulses()) {
      if (synth.entries() + 2 >= kEntries) break;
      synth.pulse(uint64_t(double(cycles) * ticks_per_cycle) + rng() % 9 - 4);
    }
  }
  std::vector<uint8_t> bytes = synth.finish();
  bytes.resize(kEntries * 2);
  return bytes;
}

const std::vector<uint8_t>& capture() {
  static const std::vector<uint8_t> buffer = make_capture();
  return buffer;
}

int32_t pulse_count() {
  return int32_t(capture().size() / 2) - 2;
}

const std::string& recording_path() {
  static const bench::BenchDir dir("bench_check");
  static const std::string path = dir.file("recording.tap");
  return path;
}

bool write_recording() {
  return write_tap_file(std::fopen(recording_path().c_str(), "wb"), capture().data(), pulse_count(),
                        kC64PalFrequency, 0, 0);
}

const TapFile& recording() {
  static const TapFile tap = [] {
    if (!write_recording()) std::abort();
    TapReadResult r = read_tap_file(recording_path());
    if (!r.tap) std::abort();
    return *r.tap;
  }();
  return tap;
}

void BM_ConvertRecording(benchmark::State& state) {
  capture();
  for (auto _ : state)
    if (!write_recording()) state.SkipWithError("TAP write failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * pulse_count());
}

void BM_ConvertOnly(benchmark::State& state) {
  std::vector<uint8_t> out(kEntries);
  capture();
  for (auto _ : state) {
    bench::MemorySink sink = convert_pulses(capture().data(), pulse_count(), kC64PalFrequency,
                                            bench::MemorySink{out.data()});
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * pulse_count());
}

PulseTrain train_of(const TapFile& tap) {
  return {tap.pulses, tap.header.clock_hz, tap.header.platform, tap.half_wave()};
}

void report_files(benchmark::State& state, const TapeReport& r) {
  state.counters["files"] = double(r.files.size());
  state.counters["bad_files"] = double(r.bad_files());
}

void BM_CheckPulses(benchmark::State& state) {
  const TapFile& tap = recording();
  TapeReport r;
  for (auto _ : state) {
    r = check_tape(train_of(tap));
    benchmark::DoNotOptimize(r);
  }
  report_files(state, r);
  state.SetItemsProcessed(int64_t(state.iterations() * tap.pulses.size()));
}

void BM_ReadAndCheckFile(benchmark::State& state) {
  recording();
  TapeReport r;
  for (auto _ : state) {
    TapReadResult read = read_tap_file(recording_path());
    if (!read.tap) state.SkipWithError("read failed");
    r = check_tape(train_of(*read.tap));
    benchmark::DoNotOptimize(r);
  }
  report_files(state, r);
}

// The floor: one pass over the pulses in memory.
void BM_SumPulses(benchmark::State& state) {
  const TapFile& tap = recording();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t p : tap.pulses)
      sum += p;
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_ConvertRecording)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckPulses)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCheckFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumPulses)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dubrec

BENCHMARK_MAIN();
