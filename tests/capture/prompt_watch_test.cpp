// The watch at the prompts on the simulated PC: one line after 25 s of virtual time without a
// change of the lines, none before, none twice; and what the line says for each cable.
#include "capture/prompt_watch.h"

#include <gtest/gtest.h>

#include "hw/console.h"
#include "hw/sim/sim_pc.h"

namespace dubrec {
namespace {

// Member order matters: each scope is declared after the object it refers to, so it is constructed
// later and destroyed earlier, and never refers to a dead PC or console.
class PromptWatchOnASimPc : public testing::Test {
 protected:
  PromptWatchOnASimPc() : scope_(pc_), sink_(console_) {}
  SimPc pc_;
  MachineScope scope_;
  StringConsole console_;
  ConsoleSinkScope sink_;
};

TEST_F(PromptWatchOnASimPc, SpeaksOnceAfterItsTimeWithoutAChange) {
  const CableLines& c64s = cable_lines(0);
  LinesSinceSetup since{0x7F};
  PromptWatch watch(c64s, Prompt::play, since, 0x7F);
  // One millisecond short of the limit; the next advance lands exactly on it, so the hint is due
  // at kPromptHintMs itself, not only after it.
  pc_.advance(sim_ms(kPromptHintMs - 1));
  watch.saw(0x7F);
  EXPECT_EQ(console_.out, "") << "not before its time";
  pc_.advance(sim_ms(1));
  watch.saw(0x7F);
  EXPECT_NE(console_.out, "");
  std::string once = console_.out;
  // A second full period passes with the same byte. A watch that rearmed itself after speaking
  // would append another hint here, and the comparison with the saved text would fail.
  pc_.advance(sim_ms(kPromptHintMs));
  watch.saw(0x7F);
  EXPECT_EQ(console_.out, once) << "once per prompt";
  EXPECT_FALSE(since.changed);
}

TEST_F(PromptWatchOnASimPc, AChangeStartsTheTimeAgain) {
  const CableLines& xe = cable_lines(2);
  LinesSinceSetup since{0x7F};
  PromptWatch watch(xe, Prompt::play, since, 0x7F);
  pc_.advance(sim_ms(kPromptHintMs - 1000));
  // 0x7F to 0x5F clears bit 5, which this cable uses, so the quiet time has to count from here.
  watch.saw(0x5F);  // the read line fell
  EXPECT_TRUE(since.changed);
  // With a limit of 25 s, 24 s passed before the change and 24.999 s pass now. The total is far
  // over the limit, so silence below proves that the change restarted the count.
  pc_.advance(sim_ms(kPromptHintMs - 1));
  watch.saw(0x5F);
  // Bits the cable does not use are no change of its lines.
  watch.saw(0x5E);
  EXPECT_EQ(console_.out, "");
  // This also settles the 0x5E case: had the flip of bit 0 counted as a change, the time would
  // have restarted a millisecond ago and no hint could appear now.
  pc_.advance(sim_ms(1));
  watch.saw(0x5F);
  EXPECT_NE(console_.out, "");
}

// The table rows fill these fields by position, so a new or moved field means changing every row.
struct HintCase {
  const char* what;
  int32_t cable;
  Prompt prompt;
  // The byte read at set-up, then whether the lines have changed since. The flag can alter the
  // advice: an XE1541 reading 0x4F gets the swapped-cable hint if nothing ever moved, but the
  // plain sense-line hint if something did.
  LinesSinceSetup since;
  // Which bit means "running" depends on the cable: in the rows, bit 5 low for the C64S, bit 0
  // high for the X1541, bit 4 low for the XE1541 and XA1541.
  uint8_t now;
  std::string says;  // after "No change on the port for 25 s: "
};

class PromptHintText : public testing::TestWithParam<HintCase> {};

TEST_P(PromptHintText, SaysWhatMayBeWrongForTheCable) {
  const HintCase& c = GetParam();
  // The whole text is compared, final newline included, so any rewording of a hint needs its row
  // changed too.
  EXPECT_EQ(prompt_hint(cable_lines(c.cable), c.prompt, c.since, c.now),
            "No change on the port for 25 s: " + c.says)
      << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PromptHintText, testing::Values(
    HintCase{"C64S, tape running", 0, Prompt::stop, {0x5F, false}, 0x5F,
             "the sense line (pin 12) says PLAY is down. Press STOP; if it is up, check the cable and its plugs.\n"},
    HintCase{"C64S, tape stopped", 0, Prompt::play, {0x7F, false}, 0x7F,
             "the sense line (pin 12) says the tape is stopped. Press PLAY; if it is down, check that the "
             "C64S interface is on this port and that its plugs are in.\n"},
    HintCase{"X1541, control as written since the set-up", 1, Prompt::play, {0xC4, false}, 0xC4,
             "the control register has read back 04, what dubrec wrote, since the set-up. If PLAY is "
             "down, this port gives back its latch instead of its pins, as most PCI and PCIe cards and "
             "ports in EPP or ECP mode do: set the port to SPP or PS/2 in the BIOS setup, or use an "
             "XE1541 or XA1541 cable.\n"},
    HintCase{"X1541 whose control pins did move: the port reads them", 1, Prompt::play, {0xC5, true}, 0xC4,
             "the sense line (pin 1) says the tape is stopped. Press PLAY; if it is down, check that the "
             "X1541 is on this port and that its plugs are in.\n"},
    HintCase{"X1541, tape running", 1, Prompt::stop, {0xC5, false}, 0xC5,
             "the sense line (pin 1) says PLAY is down. Press STOP; if it is up, check the cable and its plugs.\n"},
    HintCase{"XE1541 lines low since the set-up", 2, Prompt::stop, {0x4F, false}, 0x4F,
             "the read and sense lines have been low since the XE1541 set-up, as an XA1541 cable holds "
             "them when it is set up as an XE1541. If yours is an XA1541, run dubrec with -xa.\n"},
    HintCase{"XA1541 lines low since the set-up", 3, Prompt::stop, {0x4F, false}, 0x4F,
             "the read and sense lines have been low since the XA1541 set-up, as an XE1541 cable holds "
             "them when it is set up as an XA1541. If yours is an XE1541, run dubrec with -xe.\n"},
    HintCase{"XE1541 whose lines moved before: a running tape", 2, Prompt::stop, {0x6F, true}, 0x4F,
             "the sense line (pin 13) says PLAY is down. Press STOP; if it is up, check the cable, and "
             "that -xe is its option (an XA1541 takes -xa).\n"},
    HintCase{"XE1541, read line high, tape running", 2, Prompt::stop, {0x6F, false}, 0x6F,
             "the sense line (pin 13) says PLAY is down. Press STOP; if it is up, check the cable, and "
             "that -xe is its option (an XA1541 takes -xa).\n"},
    HintCase{"XA1541, tape stopped", 3, Prompt::play, {0x7F, false}, 0x7F,
             "the sense line (pin 13) says the tape is stopped. Press PLAY; if it is down, check that the "
             "XA1541 is on this port and that its plugs are in.\n"}));
// clang-format on

}  // namespace
}  // namespace dubrec
