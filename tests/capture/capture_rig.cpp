/*
 * Runs a capture loop from prompt to stop without hardware. The constructor sets the global
 * settings, connects the simulated datasette and installs a console hook that plays the user;
 * run() then executes the loop, whose prompts the hook answers by changing the lines. As the
 * settings are global, the destructor resets them.
 */
#include "capture/capture_rig.h"

#include <algorithm>

#include "base/settings.h"
#include "capture/recorders.h"

namespace dubrec::test {

CaptureRig::CaptureRig(int32_t cable_setting, int32_t tapvers_setting, bool running_at_start)
    : machine_(pc), sink_(console), cable_(cable_setting), running_(running_at_start) {
  reset_program_settings();
  cable = cable_setting;
  tapvers = tapvers_setting;
  buffersize = kMegabyte;
  pc.connect_datasette(kDefaultSimPortBase, cable_setting);
  pc.set_lines(H, running_at_start ? RUN : STOP);
  // A loop that never ends is a fault, not a hanging test.
  pc.set_time_limit(sim_ms(600000));
  pc.set_console_hook([this](SimPc& p, Channel, std::string_view text) {
    if (text.starts_with("Please <STOP> the tape.")) p.set_lines(H, STOP);
    if (text.starts_with("Press <PLAY> on tape!")) {
      press_time = p.now();
      std::vector<LineChange> changes{{press_time, H, RUN}};
      if (on_play) {
        std::vector<LineChange> more = on_play(press_time);
        changes.insert(changes.end(), more.begin(), more.end());
      }
      p.script_lines(std::move(changes));
    }
  });
}

CaptureRig::~CaptureRig() {
  reset_program_settings();
}

std::vector<uint16_t> CaptureRig::run() {
  // buffersize is read here, not at construction, so a test can change it between runs; the guard
  // bytes behind it reveal a store past the end.
  buffer.assign(buffersize + kGuard, kGuardByte);
  std::fill_n(buffer.begin(), buffersize, 0);
  uint8_t* end = recorder_for_cable(cable_)(kDefaultSimPortBase, buffer.data());
  timer_start = pc.timer().load_time();
  std::vector<uint16_t> entries;
  for (uint8_t* p = buffer.data(); p < end; p += 2)
    entries.push_back(uint16_t(p[0] | p[1] << 8));
  return entries;
}

std::vector<LineChange> square_wave(SimTime first, SimTime half, int periods, uint8_t sense) {
  std::vector<LineChange> changes;
  for (int i = 0; i < periods; ++i) {
    // With first 1000 and half 200, two periods fall at 1000 and 1400 and rise at 1200 and 1600.
    changes.push_back({first + SimTime(2 * i) * half, L, sense});
    changes.push_back({first + SimTime(2 * i + 1) * half, H, sense});
  }
  return changes;
}

void stop_at(std::vector<LineChange>& changes, SimTime at) {
  uint8_t read = changes.empty() ? H : changes.back().read;
  changes.push_back({at, read, STOP});
}

}  // namespace dubrec::test
