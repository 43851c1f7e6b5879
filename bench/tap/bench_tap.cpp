// A full 128 MB capture buffer (64M entries) converted and written as a TAP file, beside a
// plain fwrite of a buffer of the same output size to the same folder: the writer should stay
// within a small factor of the bare write.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/units.h"
#include "common/bench_support.h"
#include "tap/convert.h"
#include "tap/dmp_writer.h"
#include "tap/long_pulse.h"
#include "tap/synth_capture.h"
#include "tap/tap_writer.h"

namespace dubrec {
namespace {

constexpr size_t kEntries = size_t(kMaxBufferMegabytes) * kMegabyte / 2;
constexpr uint32_t kC64Pal = 123156;

const std::vector<uint8_t>& capture() {
  static const std::vector<uint8_t> buffer = test::realistic_capture(kEntries, 1);
  return buffer;
}

int32_t pulse_count() {
  return int32_t(capture().size() / 2) - 2;
}

// Counts the bytes the writer would produce, without writing them.
struct ByteCounter {
  int32_t version;
  uint64_t bytes = 0;
  void write_pulse_byte(uint8_t) { ++bytes; }
  void write_longpulse(int64_t value) {
    auto record = [this](int64_t) { bytes += 4; };
    if (version == 0) bytes += uint64_t(v0_zero_count(value));
    if (version == 1) for_each_v1_record(value * kCyclesPerTapUnit, record);
    if (version == 2) for_each_v2_record(value * kCyclesPerTapUnit, record);
  }
};

uint64_t file_size(int32_t version) {
  ByteCounter counter =
      convert_pulses(capture().data(), pulse_count(), kC64Pal, ByteCounter{version});
  return kTapHeaderSize + counter.bytes;
}

const bench::BenchDir& bench_dir() {
  static const bench::BenchDir dir("bench_tap");
  return dir;
}

void report(benchmark::State& state, uint64_t output_bytes) {
  state.SetBytesProcessed(int64_t(state.iterations() * output_bytes));
  state.counters["output_MB"] = double(output_bytes) / kMegabyte;
}

// The baseline: the output size of the version as one fwrite of a ready buffer.
void BM_PlainFwrite(benchmark::State& state) {
  uint64_t size = file_size(int32_t(state.range(0)));
  std::vector<uint8_t> data(size, 0x30);
  std::string path = bench_dir().file("plain.bin");
  for (auto _ : state) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(data.data(), 1, size, out) != size || std::fclose(out) != 0)
      state.SkipWithError("plain write failed");
  }
  report(state, size);
}

// The peak resident size of the process so far, in MB.
double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024;
}

void BM_WriteTapFile(benchmark::State& state) {
  tapvers = int32_t(state.range(0));
  uint64_t size = file_size(tapvers);
  std::string path = bench_dir().file("capture.tap");
  double peak_before = peak_mb();
  for (auto _ : state) {
    if (!write_tap_file(std::fopen(path.c_str(), "wb"), capture().data(), pulse_count(), kC64Pal, 0,
                        0))
      state.SkipWithError("TAP write failed");
  }
  if (std::filesystem::file_size(path) != size) state.SkipWithError("unexpected file size");
  report(state, size);
  // What the write added to the peak beyond the capture buffer (its own buffer; 0 once an
  // earlier benchmark has raised the peak past it).
  state.counters["peak_added_MB"] = peak_mb() - peak_before;
  reset_program_settings();
}

// The raw file of the same capture: the pulses of the TAP file of the version (2: half waves
// of a capture of every change, else full waves), 16-bit samples at 2 MHz, written straight
// from the capture buffer through the writer's own 64 KB.
void BM_WriteDmpFile(benchmark::State& state) {
  const int32_t version = int32_t(state.range(0));
  const EntryLayout layout{version == 2, true, version == 2};
  std::string path = bench_dir().file("capture.dmp");
  capture();
  double peak_before = peak_mb();
  for (auto _ : state) {
    if (!write_dmp_file(std::fopen(path.c_str(), "wb"), capture().data(), pulse_count(), layout,
                        version, 0, 0))
      state.SkipWithError("DMP write failed");
  }
  report(state, std::filesystem::file_size(path));
  state.counters["peak_added_MB"] = peak_mb() - peak_before;
}

// The conversion alone, its pulse bytes stored into memory: the share of the run that is not
// the file.
void BM_ConvertOnly(benchmark::State& state) {
  std::vector<uint8_t> out(kEntries);
  capture();
  for (auto _ : state) {
    bench::MemorySink sink =
        convert_pulses(capture().data(), pulse_count(), kC64Pal, bench::MemorySink{out.data()});
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * pulse_count());
}

BENCHMARK(BM_PlainFwrite)
    ->ArgName("version")
    ->DenseRange(0, 2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTapFile)
    ->ArgName("version")
    ->DenseRange(0, 2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDmpFile)
    ->ArgName("version")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dubrec

BENCHMARK_MAIN();
