// The waits at the prompts on ports and cables that cannot show the change the program
// waits for: after 25 s with no change of the lines one line says what may be wrong and what
// to do, the wait goes on, and the right option or port records the tape.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/sim_process.h"

namespace dubrec::test {
namespace {

using namespace std::chrono_literals;

const std::string kNoChange = "No change on the port for 25 s: ";

std::string recording(const std::vector<std::string>& sim,
                      const std::vector<std::string>& options) {
  TempDir dir;
  std::vector<std::string> args = options;
  args.push_back("out");
  ProcessResult r = run_sim(dir, sim, args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return read_file(dir.file("out.TAP"));
}

// A slow user: the line comes at 25 s, and the run goes on when PLAY is pressed at 30 s.
TEST(PromptHint, ASlowUserIsToldOnceAndTheRunGoesOn) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--reaction-ms", "30000"}, {"out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string waits =
      "Recording from C64S interface\nPress <PLAY> on tape!\n" + kNoChange +
      "the sense line (pin 12) says the tape is stopped. Press PLAY; if it is down, check that "
      "the C64S interface is on this port and that its plugs are in.\nTape now running";
  EXPECT_NE(r.out.find(waits), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kNoChange), r.out.rfind(kNoChange)) << "once";
  // The same tape, 30 s later: the timer's phase against the tape differs, and with it the
  // rounding of a few pulses; the file loads and is as long.
  EXPECT_NE(r.out.find("-> loads"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.file("out.TAP")).size(), recording({}, {}).size());
}

TEST(PromptHint, AQuickUserHearsNothing) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--reaction-ms", "20000", "--running"}, {"-xe", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find(kNoChange), std::string::npos) << r.out;
}

struct StuckCase {
  const char* name;
  std::vector<std::string> sim;
  std::vector<std::string> options;                   // the wrong ones
  std::string shown;                                  // the prompt dialogue up to and with the line
  std::vector<std::string> right_sim, right_options;  // what records the tape
};

class StuckAtAPrompt : public testing::TestWithParam<StuckCase> {};

// The program cannot see the change: it says what may be wrong and waits on, until the user
// gives up (Ctrl-C). Then the right option or port records the tape.
TEST_P(StuckAtAPrompt, SaysWhatMayBeWrongAndWaitsOn) {
  const StuckCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = c.options;
  args.push_back("out");
  ChildProcess child(sim_command(c.sim, args), in_dir(dir, std::nullopt));
  ASSERT_TRUE(child.read_until_out(c.shown, 60s)) << child.out();
  child.send_signal(SIGINT);
  ProcessResult r = child.wait(30s);
  EXPECT_EQ(r.signal, SIGINT) << r.out;
  EXPECT_EQ(r.out.find(kNoChange), r.out.rfind(kNoChange)) << r.out;

  TempDir fixed;
  std::vector<std::string> right = c.right_options;
  right.push_back("out");
  ProcessResult ok = run_sim(fixed, c.right_sim, right);
  EXPECT_EQ(ok.exit_code, 0) << ok.out << ok.err;
  EXPECT_EQ(ok.out.find(kNoChange), std::string::npos) << ok.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, StuckAtAPrompt, testing::Values(
    StuckCase{"xa1541_set_up_as_xe1541", {"--cable", "xa1541"}, {"-xe"},
              "Recording from XE1541 interface\nPlease <STOP> the tape.\n" + kNoChange +
              "the read and sense lines have been low since the XE1541 set-up, as an XA1541 cable "
              "holds them when it is set up as an XE1541. If yours is an XA1541, run dubrec with -xa.\n",
              {"--cable", "xa1541"}, {"-xa"}},
    StuckCase{"xe1541_set_up_as_xa1541", {"--cable", "xe1541"}, {"-xa"},
              "Recording from XA1541 interface\nPlease <STOP> the tape.\n" + kNoChange +
              "the read and sense lines have been low since the XA1541 set-up, as an XE1541 cable "
              "holds them when it is set up as an XA1541. If yours is an XE1541, run dubrec with -xe.\n",
              {"--cable", "xe1541"}, {"-xe"}},
    StuckCase{"x1541_on_a_port_that_reads_back_its_latch", {"--port", "latch"}, {"-x"},
              "Recording from X1541 interface\nPress <PLAY> on tape!\n" + kNoChange +
              "the control register has read back 04, what dubrec wrote, since the set-up. If PLAY "
              "is down, this port gives back its latch instead of its pins, as most PCI and PCIe "
              "cards and ports in EPP or ECP mode do: set the port to SPP or PS/2 in the BIOS "
              "setup, or use an XE1541 or XA1541 cable.\n",
              {"--port", "ideal"}, {"-x"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace dubrec::test
