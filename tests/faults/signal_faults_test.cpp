// SIGINT and SIGTERM at each moment of a run. Before the capture they have their usual
// effect; during it the first one ends the capture as though the tape had stopped, and the
// recording so far is written whole; a second one ends the program at once; after it
// (at the key wait) the usual effect again, with the file complete.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "faults/fault_rig.h"
#include "support/virtual_display.h"

namespace dubrec::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;
// The virtual clock follows the wall clock, so the moments below are real time apart.
const std::vector<std::string> kRealTime = {"--speed", "1"};
const char kTapeRunning[] = "Tape now running, recording...\n";
// "Tape now running" shows before the motor settles for 500 ms; the tape's signal begins
// 1.5 s after PLAY and lasts about 18 s.
constexpr auto kInsideTheCapture = 4s;
constexpr auto kInsideTheLeadIn = 1s;

// Lets the child run on for `time`, its output still being read.
void let_run(ChildProcess& child, std::chrono::milliseconds time) {
  child.read_until([] { return false; }, time);
}

std::string signal_name(int signo) {
  return signo == SIGINT ? "sigint" : signo == SIGTERM ? "sigterm" : std::to_string(signo);
}

class AtTheOverwritePrompt : public testing::TestWithParam<int> {};

TEST_P(AtTheOverwritePrompt, KillsAndLeavesTheExistingFile) {
  TempDir dir;
  write_file(dir.file("old.TAP"), "OLD");
  ChildProcess child(sim_command({}, {"old"}), in_dir(dir));  // standard input stays open
  ASSERT_TRUE(child.read_until_err("Overwrite? (Y/N) ", kPatience)) << child.err();
  child.send_signal(GetParam());
  ProcessResult r = child.wait(kPatience);
  EXPECT_EQ(r.signal, GetParam());
  EXPECT_EQ(r.err, "TAP file old.TAP already exists!\nOverwrite? (Y/N) ");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"old.TAP"});
  EXPECT_EQ(read_file(dir.file("old.TAP")), "OLD");
}

INSTANTIATE_TEST_SUITE_P(Signals, AtTheOverwritePrompt, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return signal_name(info.param); });

struct EarlyMoment {
  const char* name;
  const char* shown;  // the signal comes as soon as this line is out
  int signo;
};
void PrintTo(const EarlyMoment& c, std::ostream* os) {
  *os << c.name << " " << signal_name(c.signo);
}

class BeforeTheCapture : public testing::TestWithParam<EarlyMoment> {};

// The output file is opened before the capture prompts, so it is there, empty.
TEST_P(BeforeTheCapture, KillsAndLeavesTheEmptyOutputFile) {
  const EarlyMoment& c = GetParam();
  TempDir dir;
  ChildProcess child(sim_command(kRealTime, {"out"}), in_dir(dir));
  ASSERT_TRUE(child.read_until_out(c.shown, kPatience)) << child.out();
  child.send_signal(c.signo);
  ProcessResult r = child.wait(kPatience);
  EXPECT_EQ(r.signal, c.signo) << r.out;
  EXPECT_EQ(r.out.find("Pulses recorded"), std::string::npos) << r.out;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.TAP"});
  EXPECT_EQ(read_file(dir.file("out.TAP")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, BeforeTheCapture,
    testing::Values(EarlyMoment{"waiting_for_play", "Press <PLAY> on tape!\n", SIGINT},
                    EarlyMoment{"waiting_for_play", "Press <PLAY> on tape!\n", SIGTERM},
                    EarlyMoment{"motor_settling", kTapeRunning, SIGINT},
                    EarlyMoment{"motor_settling", kTapeRunning, SIGTERM}),
    [](const auto& info) {
      return std::string(info.param.name) + "_" + signal_name(info.param.signo);
    });

class DuringTheCapture : public testing::TestWithParam<int> {};

TEST_P(DuringTheCapture, EndsItAndWritesTheRecordingSoFar) {
  TempDir dir;
  ChildProcess child(sim_command(kRealTime, {"out"}), in_dir(dir));
  ASSERT_TRUE(child.read_until_out(kTapeRunning, kPatience)) << child.out();
  let_run(child, kInsideTheCapture);
  child.send_signal(GetParam());
  ProcessResult r = child.wait(kPatience);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Pulses recorded = "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;

  TapFile got, whole;
  ASSERT_TRUE(is_complete_tap(read_file(dir.file("out.TAP")), &got));
  ASSERT_TRUE(is_complete_tap(demo_recording(), &whole));
  ASSERT_LT(got.pulses.size(), whole.pulses.size()) << "the tape was stopped early";
  // The same tape up to the stop; only a silence cut by it can be shorter.
  size_t last = got.pulses.size() - 1;
  EXPECT_TRUE(std::equal(got.pulses.begin(), got.pulses.begin() + last, whole.pulses.begin()));
  EXPECT_LE(got.pulses[last], whole.pulses[last]);
}

INSTANTIATE_TEST_SUITE_P(Signals, DuringTheCapture, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return signal_name(info.param); });

class DuringTheLeadIn : public testing::TestWithParam<int> {};

// A stop before the first pulse of the tape: the capture ends with nothing to convert.
TEST_P(DuringTheLeadIn, EndsItWithNoPulses) {
  TempDir dir;
  ChildProcess child(sim_command(kRealTime, {"out"}), in_dir(dir));
  ASSERT_TRUE(child.read_until_out(kTapeRunning, kPatience)) << child.out();
  let_run(child, kInsideTheLeadIn);
  child.send_signal(GetParam());
  ProcessResult r = child.wait(kPatience);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_TRUE(r.out.ends_with("No pulses recorded\n")) << r.out;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.TAP"});
  EXPECT_EQ(read_file(dir.file("out.TAP")), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, DuringTheLeadIn, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return signal_name(info.param); });

struct SignalPair {
  int first, second;
};
void PrintTo(const SignalPair& c, std::ostream* os) {
  *os << signal_name(c.first) << " then " << signal_name(c.second);
}

class TwiceDuringTheCapture : public testing::TestWithParam<SignalPair> {};

// Both signals are made to arrive together: the child is stopped while they are sent, so
// that the second cannot come after the capture has finished by itself.
TEST_P(TwiceDuringTheCapture, TheSecondEndsTheProgramAtOnce) {
  TempDir dir;
  ChildProcess child(sim_command(kRealTime, {"out"}), in_dir(dir));
  ASSERT_TRUE(child.read_until_out(kTapeRunning, kPatience)) << child.out();
  let_run(child, kInsideTheCapture);
  child.send_signal(SIGSTOP);
  child.send_signal(GetParam().first);
  child.send_signal(GetParam().second);
  child.send_signal(SIGCONT);
  ProcessResult r = child.wait(kPatience);
  // Whichever of the two is handled second ends the program with the shell's code for it.
  EXPECT_TRUE(r.exit_code == 128 + SIGINT || r.exit_code == 128 + SIGTERM)
      << "exit " << r.exit_code << ", signal " << r.signal;
  EXPECT_EQ(r.out.find("Pulses recorded"), std::string::npos) << r.out;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.TAP"});
  EXPECT_EQ(read_file(dir.file("out.TAP")), "") << "nothing of the capture was written";
}

INSTANTIATE_TEST_SUITE_P(Signals, TwiceDuringTheCapture,
                         testing::Values(SignalPair{SIGINT, SIGTERM}, SignalPair{SIGTERM, SIGINT}),
                         [](const auto& info) {
                           return signal_name(info.param.first) + "_then_" +
                                  signal_name(info.param.second);
                         });

// With an X server of our own, dubrec-sim shows its window: the simulated user then waits 3 s
// before pressing the final key, which leaves time to signal at the key wait.
class AtTheKeyWait : public testing::TestWithParam<int> {};

TEST_P(AtTheKeyWait, KillsWithTheFileComplete) {
#ifndef DUBREC_HAVE_SDL
  GTEST_SKIP() << "built without the window, the simulated user presses the key at once";
#endif
  if (!std::filesystem::exists(VirtualDisplay::kServer))
    GTEST_SKIP() << "no Xvfb to show the window on";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  TempDir dir;
  ProcessOptions o = in_dir(dir);
  o.env = {"DISPLAY=" + display.name()};
  ChildProcess child(sim_command({"--window"}, {"out"}), o);
  // The file is closed before the key wait begins: once it is complete, the program waits.
  ASSERT_TRUE(child.read_until(
      [&] { return bool(is_complete_tap(read_file(dir.file("out.TAP")))); }, kPatience))
      << child.out() << child.err();
  child.send_signal(GetParam());
  ProcessResult r = child.wait(kPatience);
  EXPECT_EQ(r.signal, GetParam()) << "exit " << r.exit_code << "\n" << r.err;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.TAP"});
  EXPECT_EQ(read_file(dir.file("out.TAP")), demo_recording()) << "the whole tape";
}

INSTANTIATE_TEST_SUITE_P(Signals, AtTheKeyWait, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return signal_name(info.param); });

}  // namespace
}  // namespace dubrec::test
