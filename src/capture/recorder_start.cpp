#include "capture/recorder_start.h"

#include <string>

#include "display/alignment.h"
#include "hw/console.h"
#include "hw/machine.h"
#include "hw/stop_request.h"

namespace dubrec {
namespace {

constexpr unsigned kMotorSettleMs = 500;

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
  if (tape_running(cable, inp(lines))) print_line("Please <STOP> the tape.");
  while (tape_running(cable, inp(lines)) && !stop_requested()) {
  }
  if (stop_requested()) return false;
  // The machine may compare its CPUs meanwhile: the user's wait costs the recording nothing.
  machine().begin_cpu_probe();
  print_line("Press <PLAY> on tape!");
  while (!tape_running(cable, inp(lines)) && !stop_requested()) {
  }
  if (stop_requested()) return false;
  start_display();
  delay(kMotorSettleMs);
  return true;
}

}  // namespace dubrec
