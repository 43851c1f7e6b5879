// The capture loops on the simulated PC: cost per quiet pass, per stored entry, and how
// many seconds of tape a whole capture gets through per wall second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/blind_spot.h"
#include "base/settings.h"
#include "capture/capture_state.h"
#include "capture/recorders.h"
#include "capture/timer.h"
#include "flow/head_watch.h"
#include "hw/console.h"
#include "hw/sim/sim_pc.h"
#include "sim/sim_world.h"

namespace dubrec {
namespace {

constexpr uint16_t kBase = 0x378;

// Ten minutes of ROM-format-like pulses (short, medium, long at random), C64 PAL.
TapeSignal ten_minute_tape() {
  TapeSignal s;
  std::mt19937 rng(11);
  const uint64_t lengths[] = {0x30 * 8, 0x42 * 8, 0x56 * 8};
  for (uint64_t total = 0; total < uint64_t(s.clock_hz) * 600;) {
    s.pulses.push_back(lengths[rng() % 3]);
    total += s.pulses.back();
  }
  return s;
}

// A running tape with a still read line, the timer started, an empty capture buffer.
struct QuietTape {
  QuietTape() {
    pc.set_lines(kLineHigh, kSenseRunning);
    start_timer();
  }
  double accesses_per(const benchmark::State& state) const {
    return double(pc.access_count() - first_access) / double(state.iterations());
  }
  SimPc pc;
  MachineScope scope{pc};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);
  CaptureState s{buffer.data(), buffer.size()};
  uint64_t first_access = 0;
};

// A quiet pass as the loops make it: one status read, then the wrap check.
void BM_QuietPass(benchmark::State& state) {
  QuietTape t;
  t.first_access = t.pc.access_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(inp(kBase + kStatusOffset));
    check_wrap(t.s);
    // Markers of a long silence would fill the buffer: start again from its first byte.
    if (t.s.write_position > t.s.store_limit) t.s.write_position = t.buffer.data();
  }
  state.counters["accesses_per_pass"] = t.accesses_per(state);
}
BENCHMARK(BM_QuietPass);

// An edge: the port read that shows it, the timer reading, the store and the plot.
void BM_StoredEntry(benchmark::State& state) {
  QuietTape t;
  t.first_access = t.pc.access_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(inp(kBase + kStatusOffset));
    store_edge_plain(t.s);
    if (t.s.write_position > t.s.store_limit) t.s.write_position = t.buffer.data() + 2;
  }
  state.counters["accesses_per_entry"] = t.accesses_per(state);
}
BENCHMARK(BM_StoredEntry);

// A whole capture of ten minutes of tape through the loop of `cable`; with the blind-spot
// watch when `watched`, as a recording has it; with the head figures' thread watching it
// when `head` is given.
void record_ten_minutes(benchmark::State& state, int32_t the_cable, bool watched, HeadWatch* head) {
  BlindSpotLog spots(blind_spot_room(32u << 20));
  const TapeSignal tape = ten_minute_tape();
  std::vector<uint8_t> buffer(32u << 20);
  double simulated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_program_settings();
    cable = the_cable;
    buffersize = uint32_t(buffer.size());
    StringConsole console;
    ConsoleSinkScope sink(console);
    SimPc pc;
    pc.connect_datasette(kBase, the_cable);
    Scenario scenario;
    SimWorld world(tape, scenario);
    world.attach(pc);
    MachineScope scope(pc);
    if (watched) pc.note_blind_spots_in(&spots);
    if (head) head->capture_begins(buffer.data(), spots);
    state.ResumeTiming();
    uint8_t* end = recorder_for_cable(the_cable)(kBase, buffer.data());
    benchmark::DoNotOptimize(end);
    state.PauseTiming();
    if (head) head->capture_ended(end);
    simulated += sim_to_seconds(*world.end_stop() - *world.signal_start());
    state.counters["entries"] = double(end - buffer.data()) / 2;
    state.ResumeTiming();
  }
  state.counters["tape_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}

void BM_TenMinuteRecording(benchmark::State& state) {
  record_ten_minutes(state, int32_t(state.range(0)), state.range(1) != 0, nullptr);
}
BENCHMARK(BM_TenMinuteRecording)
    ->ArgNames({"cable", "watched"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The same, as a recording runs it: blind spots noted, and the head figures' thread reading
// behind the capture all the while (here it has 200 seconds of tape to measure each wall
// second). Compare with watched:1 above: the capture must not be slower for it.
void BM_TenMinuteRecordingWithHeadFigures(benchmark::State& state) {
  HeadWatch head(kDefaultFrequency, 0);
  record_ten_minutes(state, int32_t(state.range(0)), true, &head);
}
BENCHMARK(BM_TenMinuteRecordingWithHeadFigures)
    ->ArgNames({"cable"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
}  // namespace dubrec

BENCHMARK_MAIN();
