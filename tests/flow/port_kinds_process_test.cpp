// The whole program on the kinds of port that users' PCs have: what the user is told, the
// exit code, that nothing is created where the run stops, and that a port that works
// records the tape as the ideal one does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_process.h"

namespace dubrec::test {
namespace {

const std::string kBanner =
    "\ndubrec - Commodore TAP file Generator with alignment gfx v0.01"
    "\n !!! WARNING !!! EXPERIMENTAL !!! USE AT YOUR OWN RISK !!!\n\n";
const std::string kHeld = "; dubrec leaves a port alone while another driver holds it. ";

// The recording of the demo tape on the ideal port, with these dubrec options.
std::string ideal_recording(const std::vector<std::string>& options) {
  TempDir dir;
  std::vector<std::string> args = options;
  args.push_back("out");
  ProcessResult r = run_sim(dir, {}, args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return read_file(dir.file("out.TAP"));
}

struct RefusedCase {
  const char* kind;
  std::string err;
};

class RefusedClaim : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedClaim, EndsTheRunBeforeAnyFileAndNamesTheHolder) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--port", GetParam().kind}, {"-xe", "out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "Using port LPT1 at 0378\n");
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedClaim,
    testing::Values(
        RefusedCase{"busy", "Can't use LPT1 at 0378: parport0 is held by the driver lp" + kHeld +
                                "Unload lp while you record (sudo rmmod lp) and run "
                                "dubrec again!\n"},
        RefusedCase{"exclusive",
                    "Can't use LPT1 at 0378: the driver drivecable keeps parport0 to "
                    "itself" +
                        kHeld +
                        "Unload drivecable while you record (sudo rmmod drivecable) "
                        "and run dubrec again!\n"}),
    [](const auto& info) { return std::string(info.param.kind); });

// A claim that waits for another program says so once, and the run goes on as ever.
TEST(SlowClaim, SaysSoAndRecordsTheTape) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--port", "slow-claim"}, {"out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string start =
      kBanner +
      "Using port LPT1 at 0378\nwaiting for parport0: another program holds it\n"
      "The 4 MB buffer holds about 16 minutes of tape at the C64 ROM loader's speed, fewer of a "
      "turbo tape.\n"
      "Recording from C64S interface\nPress <PLAY> on tape!\n";
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  EXPECT_EQ(read_file(dir.file("out.TAP")), ideal_recording({}));
}

struct HandCase {
  std::vector<std::string> sim;
  std::string port;       // the value of -a
  std::string port_line;  // what the run says
};

class PortByHand : public testing::TestWithParam<HandCase> {};

TEST_P(PortByHand, RecordsFromThePortGiven) {
  TempDir dir;
  ProcessResult r = run_sim(dir, GetParam().sim, {"-xa", "-a", GetParam().port, "out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, kBanner.size() + GetParam().port_line.size()),
            kBanner + GetParam().port_line);
  EXPECT_EQ(read_file(dir.file("out.TAP")), ideal_recording({"-xa"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortByHand,
    testing::Values(HandCase{{"--no-lpt", "1"}, "d010", "Using port at d010\n"},
                    HandCase{
                        {"--lpt", "2=278"}, "/dev/parport1", "Using port /dev/parport1 at 0278\n"},
                    HandCase{{}, "0x378", "Using port at 0378\n"}));

// The kinds of port that work record the tape as the ideal port does: a control register
// that gives back its latch does not matter to the cables read on status pins, nor does the
// ACK interrupt to the cables whose set-up clears it.
struct SameCase {
  const char* kind;
  std::vector<std::string> options;
};

class WorkingPort : public testing::TestWithParam<SameCase> {};

TEST_P(WorkingPort, RecordsWhatTheIdealPortRecords) {
  TempDir dir;
  std::vector<std::string> args = GetParam().options;
  args.push_back("out");
  ProcessResult r = run_sim(dir, {"--port", GetParam().kind}, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Timing"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.file("out.TAP")), ideal_recording(GetParam().options));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WorkingPort,
                         testing::Values(SameCase{"latch", {}}, SameCase{"latch", {"-xe"}},
                                         SameCase{"pci", {"-xa", "-h"}},
                                         SameCase{"ack-irq", {"-xe"}}));

// On the C64S interface the tape's read line is the Ack pin: with the ACK interrupt on,
// every fall of it stops the capture, and the report says so.
TEST(AckInterrupt, EveryFallCostsTheCaptureAndTheReportSaysWhy) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--port", "ack-irq"}, {"out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Timing: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Timing set-up: CPU 0, the port's IRQ 7 is served by CPU 0, the "
                       "capture's own ("),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("For better timing: take the port's IRQ 7 off the capture's CPU "
                       "(/proc/irq/7/smp_affinity_list), or load parport_pc with irq=none.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("-> loads"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dubrec::test
