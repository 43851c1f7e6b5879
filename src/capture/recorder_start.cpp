#include "capture/recorder_start.h"

#include <optional>
#include <string>

#include "capture/prompt_watch.h"
#include "display/alignment.h"
#include "display/graphics.h"
#include "display/presenter.h"
#include "hw/console.h"
#include "hw/machine.h"
#include "hw/stop_request.h"

namespace dubrec {
namespace {

constexpr unsigned kMotorSettleMs = 500;
// The keyboard is asked once in this many reads of the port: a few milliseconds apart.
constexpr unsigned kReadsPerKeyLook = 4096;

bool key_ends_wait = false;
bool ended_by_key = false;

// A stop was asked for, or a key pressed where that ends the wait (taken as a stop request).
bool wait_ends(unsigned& reads) {
  if (stop_requested()) return true;
  if (!key_ends_wait || ++reads % kReadsPerKeyLook != 0 || !GrKeyPressed()) return false;
  GrKeyRead();
  ended_by_key = true;
  request_stop();
  return true;
}

// One write per line, so that whoever watches the console sees whole lines.
void print_line(const char* text) {
  console_out(std::string(text) + "\n");
}

}  // namespace

bool prepare_recording(uint16_t port, const CableLines& cable) {
  print_line(cable.first_line);
  // The cable set-up comes before any other port access: it powers the cable's lines.
  if (cable.control_setup) outp(uint16_t(port + kControlOffset), *cable.control_setup);

  const uint16_t lines = uint16_t(port + cable.register_offset);
  ended_by_key = false;
  unsigned reads = 0;
  // Single keys from a terminal for the length of the wait only: the capture and whatever
  // ends the program later find the terminal as it was.
  std::optional<KeyWaitScope> keys;
  if (key_ends_wait) keys.emplace();
  uint8_t value = inp(lines);
  LinesSinceSetup since{value};
  if (tape_running(cable, value)) print_line("Please <STOP> the tape.");
  PromptWatch stop_watch(cable, Prompt::stop, since, value);
  while (tape_running(cable, value = inp(lines)) && !wait_ends(reads))
    stop_watch.saw(value);
  if (stop_requested()) return false;
  // The machine may compare its CPUs meanwhile: the user's wait costs the recording nothing.
  machine().begin_cpu_probe();
  print_line("Press <PLAY> on tape!");
  PromptWatch play_watch(cable, Prompt::play, since, value);
  while (!tape_running(cable, value = inp(lines)) && !wait_ends(reads))
    play_watch.saw(value);
  if (stop_requested()) return false;
  keys.reset();
  start_display();
  delay(kMotorSettleMs);
  return true;
}

void let_key_end_wait(bool on) {
  key_ends_wait = on;
}

bool wait_ended_by_key() {
  return ended_by_key;
}

}  // namespace dubrec
