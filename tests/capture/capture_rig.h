// A capture loop on the simulated PC with a scripted datasette and a scripted user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hw/console.h"
#include "hw/machine.h"
#include "hw/sim/sim_pc.h"

namespace dubrec::test {

// The timer starts this long after PLAY was pressed: the 500 ms wait plus a few accesses.
inline constexpr SimTime kPlayToTimer = sim_ms(500);

// Physical pin levels as the datasette drives them.
inline constexpr uint8_t L = kLineLow;
inline constexpr uint8_t H = kLineHigh;
inline constexpr uint8_t RUN = kSenseRunning;
inline constexpr uint8_t STOP = kSenseStopped;

class CaptureRig {
 public:
  // `cable` is the program's setting; `tapvers` 2 turns the C64S loop to half waves.
  CaptureRig(int32_t cable, int32_t tapvers = 1, bool running_at_start = false);
  ~CaptureRig();

  // What the datasette does once PLAY is pressed at `press`: line changes from then on.
  std::function<std::vector<LineChange>(SimTime press)> on_play;

  // Runs the loop that `cable` selects; returns the entries it stored.
  std::vector<uint16_t> run();

  SimPc pc;
  StringConsole console;
  std::vector<uint8_t> buffer;  // buffersize bytes, then a guard zone
  SimTime press_time = 0;
  SimTime timer_start = 0;  // when the reload's high byte was written
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;

 private:
  MachineScope machine_;
  ConsoleSinkScope sink_;
  int32_t cable_;
  bool running_;
};

// A square wave from `first`: `periods` periods of low then high, each half `half` long,
// starting with a fall; the lines stay as given by `sense`.
std::vector<LineChange> square_wave(SimTime first, SimTime half, int periods, uint8_t sense = RUN);

// Appends the stop of the tape at `at`, read line left as it was.
void stop_at(std::vector<LineChange>& changes, SimTime at);

}  // namespace dubrec::test
