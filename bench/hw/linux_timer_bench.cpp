// What the Linux PC costs the capture loop per pass, against the budget of one TAP unit
// (8 cycles of a ~1 MHz Commodore clock: about 8 us). A pass must stay far below it, or
// edges are seen late. The port itself is a fake here; on a PC its read adds about 1 us
// (an ISA-speed bus access), plus a system call through ppdev.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "base/blind_spot.h"
#include "base/settings.h"
#include "hw/console.h"
#include "hw/linux/linux_pc.h"
#include "hw/machine.h"

namespace dubrec {
namespace {

constexpr double kTapUnitSeconds = 8e-6;
constexpr uint16_t kBase = 0x378;

class QuietPort : public PortBackend {
 public:
  uint8_t read_status() override { return 0x40; }  // C64S: read line high, tape running
  uint8_t read_control() override { return 0; }
  void write_control(uint8_t) override {}
};

class QuietPortOpeners : public PortOpeners {
 public:
  PpdevResult open_ppdev(const PpdevRequest&) override {
    PpdevResult r;
    r.port = std::make_unique<QuietPort>();
    return r;
  }
  IoPorts& io_ports() override { return system_io_ports(); }
};

// Measures the loop of a benchmark by the wall clock and labels it with the share of one
// TAP unit that an iteration takes.
class TapUnitShare {
 public:
  explicit TapUnitShare(benchmark::State& state)
      : state_(state), start_(std::chrono::steady_clock::now()) {}
  ~TapUnitShare() {
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
    double per_iteration = spent.count() / double(std::max<int64_t>(state_.iterations(), 1));
    state_.SetLabel(format("%.2f%% of one TAP unit (8 us)", 100 * per_iteration / kTapUnitSeconds));
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point start_;
};

uint8_t read_timer_high() {
  outp(kTimerCommandPort, kTimerLatchChannel0);
  benchmark::DoNotOptimize(inp(kTimerChannel0Port));
  inp(kSystemControlPort);
  return inp(kTimerChannel0Port);
}

// A Linux PC with the timer started; `in_window` also opens the timing window (pinned,
// raised priority) as for a capture, and `watched` has it note blind spots as a recording
// does.
class BenchPc {
 public:
  explicit BenchPc(bool in_window, bool watched = true)
      : pc_({"/", nullptr, &openers_}), scope_(pc_), sink_(console_), in_window_(in_window) {
    pc_.open_port(PortPlace{1, kBase, ""}, 0);
    if (watched) pc_.note_blind_spots_in(&spots_);
    outp(kTimerCommandPort, kTimerModeRateGenerator);
    outp(kTimerChannel0Port, 0);
    outp(kTimerChannel0Port, 0);
    if (in_window_) dubrec::disable();
  }
  ~BenchPc() {
    if (in_window_) dubrec::enable();
  }

 private:
  QuietPortOpeners openers_;
  BlindSpotLog spots_{blind_spot_room(kDefaultBufferSize)};
  LinuxPc pc_;
  MachineScope scope_;
  StringConsole console_;
  ConsoleSinkScope sink_;
  bool in_window_;
};

void BM_RawClockRead(benchmark::State& state) {
  MonotonicClock& clock = raw_monotonic_clock();
  TapUnitShare share(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(clock.now_ns());
}
BENCHMARK(BM_RawClockRead);

// The four accesses of one timer reading: latch, low byte, port 0x61, high byte.
void BM_TimerReading(benchmark::State& state) {
  BenchPc pc(state.range(0) != 0);
  TapUnitShare share(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(read_timer_high());
}
BENCHMARK(BM_TimerReading)->ArgName("in_window")->Arg(0)->Arg(1);

// One quiet pass of a capture loop: one status read, then the wrap check's timer reading;
// with and without the blind-spot watch.
void BM_QuietPass(benchmark::State& state) {
  BenchPc pc(true, state.range(0) != 0);
  uint8_t last_high = read_timer_high();
  bool wrap = false;
  TapUnitShare share(state);
  for (auto _ : state) {
    uint8_t status = inp(kBase + kStatusOffset);
    if ((status & 0x60) == 0x40) {
      uint8_t high = read_timer_high();
      if (high != last_high) wrap = true;
      benchmark::DoNotOptimize(wrap);
    }
  }
}
BENCHMARK(BM_QuietPass)->ArgName("watched")->Arg(0)->Arg(1);

}  // namespace
}  // namespace dubrec
