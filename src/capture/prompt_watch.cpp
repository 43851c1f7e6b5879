/*
 * Decides when a wait at a prompt has gone on too long without a change, and words the hint for
 * it. The wait passes each value it reads to PromptWatch::saw, which compares the watched lines
 * with the last ones and restarts its clock when they differ. Once the time is up it prints the
 * text of prompt_hint, which tries the specific causes first and else falls back on a general
 * line.
 */
#include "capture/prompt_watch.h"

#include <array>

#include "hw/console.h"
#include "hw/machine.h"

namespace dubrec {
namespace {

// Where each interface's sense line is, and the option of the cable that can be taken for
// it.
struct HintRow {
  int32_t cable;
  const char* name;
  const char* option;
  int sense_pin;
  const char* twin_name;  // the cable that holds the lines low when set up as this one
  const char* twin_option;
};

// Indexed by cable number, so the order of the rows must follow it.
constexpr std::array<HintRow, 4> kHintRows{{
    {0, "C64S interface", "", 12, nullptr, nullptr},
    {1, "X1541", "-x", 1, nullptr, nullptr},
    {2, "XE1541", "-xe", 13, "XA1541", "-xa"},
    {3, "XA1541", "-xa", 13, "XE1541", "-xe"},
}};

const HintRow& row_of(const CableLines& cable) {
  // A number outside 0..3 takes the last row: cable 7 gets the hints of the XA1541.
  return kHintRows[size_t(cable.cable >= 0 && cable.cable <= 3 ? cable.cable : 3)];
}

uint8_t watched(const CableLines& cable, uint8_t value) {
  // Drops the register's other bits, so that their changes do not count as a sign from the tape.
  return uint8_t(value & (cable.read_mask | cable.sense_mask));
}

constexpr uint8_t kControlDriveBits = 0x0F;

}  // namespace

std::string prompt_hint(const CableLines& cable, Prompt prompt, const LinesSinceSetup& since,
                        uint8_t now) {
  const HintRow& row = row_of(cable);
  std::string text = format("No change on the port for %llu s: ",
                            static_cast<unsigned long long>(kPromptHintMs / 1000));
  // The caller shares `since` between its waits: a change noted at the STOP prompt also rules out
  // the special hint at PLAY.
  bool still = !since.changed;
  if (prompt == Prompt::stop && row.twin_name && still && watched(cable, now) == 0)
    return text + "the read and sense lines have been low since the " + row.name +
           " set-up, as an " + row.twin_name + " cable holds them when it is set up as an " +
           row.name + ". If yours is an " + row.twin_name + ", run dubrec with " + row.twin_option +
           ".\n";
  // Only a cable read through the control register can meet its own latch; the test that
  // control_setup is set must come before it is dereferenced.
  if (prompt == Prompt::play && cable.control_setup && cable.register_offset == kControlOffset &&
      still && (now & kControlDriveBits) == *cable.control_setup)
    return text +
           format(
               "the control register has read back %02x, what dubrec wrote, since the "
               "set-up. If PLAY is down, this port gives back its latch instead of its pins, "
               "as most PCI and PCIe cards and ports in EPP or ECP mode do: set the port to SPP "
               "or PS/2 in the BIOS setup, or use an XE1541 or XA1541 cable.\n",
               unsigned(*cable.control_setup));
  text += format("the sense line (pin %d) says ", row.sense_pin);
  if (prompt == Prompt::stop) {
    text += "PLAY is down. Press STOP; if it is up, check the cable";
    if (row.twin_name)
      return text + ", and that " + row.option + " is its option (an " + row.twin_name + " takes " +
             row.twin_option + ").\n";
    return text + " and its plugs.\n";
  }
  return text + "the tape is stopped. Press PLAY; if it is down, check that the " + row.name +
         " is on this port and that its plugs are in.\n";
}

PromptWatch::PromptWatch(const CableLines& cable, Prompt prompt, LinesSinceSetup& since,
                         uint8_t last)
    : cable_(cable),
      prompt_(prompt),
      since_(since),
      last_(watched(cable, last)),
      still_since_ms_(machine().clock_ms()) {}

// A change restarts the full 25 s. It is noted even after the hint was printed, because a later
// wait reads since_.changed.
void PromptWatch::saw(uint8_t value) {
  uint8_t lines = watched(cable_, value);
  uint64_t now = machine().clock_ms();
  if (lines != last_) {
    last_ = lines;
    since_.changed = true;
    still_since_ms_ = now;
    return;
  }
  if (told_ || now - still_since_ms_ < kPromptHintMs) return;
  told_ = true;
  console_out(prompt_hint(cable_, prompt_, since_, value));
}

}  // namespace dubrec
