// How fast the simulated PC runs a capture: simulated seconds of tape per wall second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/units.h"
#include "hw/sim/sim_pc.h"
#include "sim/sim_world.h"

namespace dubrec {
namespace {

constexpr uint16_t kStatus = 0x379;
constexpr uint8_t kRead = 0x40, kSense = 0x20;

// Ten minutes of ROM-format-like pulses (short, medium, long at random), C64 PAL.
TapeSignal ten_minute_tape() {
  TapeSignal s;
  std::mt19937 rng(7);
  const uint64_t lengths[] = {0x30 * 8, 0x42 * 8, 0x56 * 8};
  uint64_t total = 0, want = uint64_t(s.clock_hz) * 600;
  while (total < want) {
    uint64_t p = lengths[rng() % 3];
    s.pulses.push_back(p);
    total += p;
  }
  return s;
}

uint16_t read_timer(SimPc& pc) {
  pc.outp(kTimerCommandPort, kTimerLatchChannel0);
  uint8_t lo = pc.inp(kTimerChannel0Port);
  pc.inp(kSystemControlPort);
  uint8_t hi = pc.inp(kTimerChannel0Port);
  return uint16_t(lo | hi << 8);
}

// A capture's polling: one status read per pass, a latch and three reads on a quiet pass,
// an entry at every edge of the read line, until the sense line shows the stop.
size_t poll_like_a_capture(SimPc& pc, std::vector<uint16_t>& entries) {
  pc.outp(kTimerCommandPort, kTimerModeRateGenerator);
  pc.outp(kTimerChannel0Port, 0);
  pc.outp(kTimerChannel0Port, 0);
  size_t n = 0;
  uint8_t expected = pc.inp(kStatus) & kRead;
  uint8_t last_high = 0;
  bool wrapped = false;
  for (;;) {
    uint8_t v = pc.inp(kStatus);
    if (v & kSense) break;
    if ((v & kRead) == expected) {
      uint8_t high = uint8_t(read_timer(pc) >> 8);
      if (high != last_high) {
        wrapped = true;
      } else if (wrapped) {
        entries[n++] = uint16_t(0xFF | last_high << 8);
        wrapped = false;
      }
      continue;
    }
    uint16_t e = read_timer(pc);
    entries[n++] = e;
    last_high = uint8_t(e >> 8);
    wrapped = false;
    expected = v & kRead;
  }
  return n;
}

void BM_TenMinuteTapeCapture(benchmark::State& state) {
  const TapeSignal tape = ten_minute_tape();
  std::vector<uint16_t> entries(4 * tape.pulses.size() + 1024);
  double simulated = 0;
  uint64_t accesses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SimPc pc;  // default access cost
    Scenario scenario;
    scenario.lead_in = 0;
    SimWorld world(tape, scenario);
    world.attach(pc);
    world.on_console(pc, kPlayPrompt);
    pc.delay(scenario.reaction / kSimUnitsPerMillisecond);
    SimTime start = pc.now();
    state.ResumeTiming();
    size_t n = poll_like_a_capture(pc, entries);
    benchmark::DoNotOptimize(n);
    simulated += sim_to_seconds(pc.now() - start);
    accesses += pc.access_count();
  }
  // Rate counters divide by the measured time: simulated seconds per wall second.
  state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
  state.counters["accesses_per_s"] =
      benchmark::Counter(double(accesses), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TenMinuteTapeCapture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StatusRead(benchmark::State& state) {
  SimPc pc;
  pc.set_lines(kLineHigh, kSenseRunning);
  for (auto _ : state)
    benchmark::DoNotOptimize(pc.inp(kStatus));
}
BENCHMARK(BM_StatusRead);

}  // namespace
}  // namespace dubrec

BENCHMARK_MAIN();
