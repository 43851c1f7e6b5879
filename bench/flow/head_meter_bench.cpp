// What the head figures cost the thread that computes them, per second of tape: the walk
// over the entries and a window's figures every half second. Far below a second per second
// of tape, they leave that thread idle nearly all the time.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/blind_spot.h"
#include "base/settings.h"
#include "base/units.h"
#include "flow/head_meter.h"

namespace dubrec {
namespace {

constexpr double kTapeSeconds = 600;

// Ten minutes of ROM-format-like waves (short, medium, long at random, a unit of jitter) as
// the C64S loop stores them: one entry per fall.
std::vector<uint8_t> ten_minute_capture() {
  std::mt19937 rng(11);
  std::normal_distribution<double> jitter(0, 1);
  const double units[] = {0x30, 0x42, 0x56};
  std::vector<uint8_t> bytes;
  uint16_t count = 0xF000;
  auto add = [&](uint16_t c) {
    bytes.push_back(uint8_t(c));
    bytes.push_back(uint8_t(c >> 8));
  };
  add(count);
  for (double total = 0; total < kTapeSeconds * kTimerHz;) {
    double ticks = (units[rng() % 3] + jitter(rng)) * kTimerHz / kDefaultFrequency;
    count = uint16_t(count - uint16_t(ticks));
    add(count);
    total += uint16_t(ticks);
  }
  add(uint16_t(count - 100));
  return bytes;
}

void BM_HeadFiguresOfTenMinutes(benchmark::State& state) {
  const std::vector<uint8_t> capture = ten_minute_capture();
  BlindSpotLog spots(16);  // none noted, as on a PC that never looks away
  uint64_t windows = 0;
  for (auto _ : state) {
    HeadMeter meter(kDefaultFrequency, 0);
    meter.start(capture.data(), {}, &spots);
    // In steps, as the thread takes them: 20 ms of tape each.
    const uint8_t* end = capture.data() + capture.size();
    for (const uint8_t* p = capture.data() + 2; p < end; p += 2 * 40) {
      if (meter.take(p)) ++windows;
    }
    windows += meter.finish(end);
    benchmark::DoNotOptimize(meter.figures());
  }
  state.counters["tape_s_per_wall_s"] =
      benchmark::Counter(kTapeSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["windows"] = double(windows) / double(state.iterations());
}
BENCHMARK(BM_HeadFiguresOfTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dubrec

BENCHMARK_MAIN();
