// What plot_step adds to the capture loop per stored entry.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/settings.h"
#include "display/alignment.h"
#include "display/framebuffer.h"
#include "display/graphics.h"

namespace dubrec {
namespace {

// Two entries 465 ticks apart (TAP value 48 at the default frequency).
const uint8_t kTwoEntries[4] = {0x00, 0x80, 0x2F, 0x7E};

// One step with the counter set so that the step lands on the wanted kind of entry.
void run_step(benchmark::State& bench, uint8_t counter_before) {
  reset_display();
  PlotState state;
  for (auto _ : bench) {
    state.edge_counter = counter_before;
    plot_step(state, kTwoEntries + 4);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(state);
}

void BM_PlotStepSkipped(benchmark::State& bench) {
  run_step(bench, 0);
}  // odd entry
void BM_PlotStepDrawn(benchmark::State& bench) {
  run_step(bench, 1);
}  // one point
void BM_PlotStepRowAdvance(benchmark::State& bench) {
  run_step(bench, 15);
}  // point + line

// A stream like a capture's: C64 pulses of three lengths, every entry through plot_step.
void BM_PlotStepStream(benchmark::State& bench) {
  reset_display();
  constexpr size_t kEntries = 1 << 16;
  std::vector<uint8_t> buffer(2 * kEntries);
  uint16_t t = 0xFFFF;
  const uint32_t lengths[3] = {363, 532, 706};  // short, medium, long
  for (size_t i = 0; i < kEntries; ++i) {
    t = uint16_t(t - lengths[(i * 7 + i / 3) % 3]);
    buffer[2 * i] = uint8_t(t);
    buffer[2 * i + 1] = uint8_t(t >> 8);
  }
  PlotState state;
  size_t i = 2;
  for (auto _ : bench) {
    plot_step(state, buffer.data() + 2 * i);
    if (++i == kEntries) i = 2;
  }
  bench.SetItemsProcessed(int64_t(bench.iterations()));
}

// The window presenter's share of each frame: the screen copied out of the shared words.
void BM_CopyScreenPerFrame(benchmark::State& bench) {
  std::vector<uint8_t> frame(kScreenPixels);
  for (auto _ : bench) {
    copy_screen(frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
}

BENCHMARK(BM_PlotStepSkipped);
BENCHMARK(BM_PlotStepDrawn);
BENCHMARK(BM_PlotStepRowAdvance);
BENCHMARK(BM_PlotStepStream);
BENCHMARK(BM_CopyScreenPerFrame);

}  // namespace
}  // namespace dubrec

BENCHMARK_MAIN();
