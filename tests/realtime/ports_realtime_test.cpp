// The real dubrec, unmodified, on the kinds of port that users' PCs have, as the stand-in
// serves them through dubrec's ppdev code: what the user is told, the exit code, that
// nothing is created where the run stops, and that a port that works records the tape.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "realtime/standin_run.h"
#include "realtime/standin_tapes.h"
#include "support/process.h"

namespace dubrec::realtime {
namespace {

using test::ProcessResult;
using test::TempDir;

const std::string kHeld = "; dubrec leaves a port alone while another driver holds it. ";

struct RefusalCase {
  const char* kind;
  std::string err;
};

class StandinClaim : public testing::TestWithParam<RefusalCase> {};

// A refused claim ends the run before any file: the folder holds the tape and the
// stand-in's report alone.
TEST_P(StandinClaim, RefusedEndsTheRealDubrecBeforeAnyFile) {
  TempDir dir;
  ProcessResult r = record_short_tape(dir, short_rom_tape(), {"-xe", "rec"},
                                      {std::string("DUBREC_STANDIN_PORT=") + GetParam().kind});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_TRUE(r.out.ends_with("Using port LPT1 at 0378\n")) << r.out;
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"report.txt", "short.tap"}));
  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["claims"], "1");
  EXPECT_EQ(report["status_reads"], "0") << "the port was never read";
  EXPECT_EQ(report["control_writes"], "0");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StandinClaim,
    testing::Values(
        RefusalCase{"busy", "Can't use LPT1 at 0378: parport0 is held by the driver lp" + kHeld +
                                "Unload lp while you record (sudo rmmod lp) and run "
                                "dubrec again!\n"},
        RefusalCase{"exclusive",
                    "Can't use LPT1 at 0378: the driver drivecable keeps parport0 to "
                    "itself" +
                        kHeld +
                        "Unload drivecable while you record (sudo rmmod drivecable) "
                        "and run dubrec again!\n"}),
    [](const auto& info) { return std::string(info.param.kind); });

// What noise cannot break in a recording that went through: the tape played to its end, and
// every pulse off by more than a unit is on dubrec's list.
void expect_recorded(const TempDir& dir, const ProcessResult& r) {
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;
  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["pass.0.edges_played"], report["pass.0.edges_on_tape"]);
  ProcessResult compared = compare_with_list(dir);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_EQ(key_values(compared.out)["unmarked_errors"], "0") << compared.out;
}

// The claim waits for another program, 2.5 s: the user is told after a second, and the run
// goes on once the port is free.
TEST(Standin, TheRealDubrecWaitsForAClaimAndSaysSo) {
  TempDir dir;
  ProcessResult r = record_short_tape(dir, short_rom_tape(), {"-xe", "-u", "marks.txt", "rec"},
                                      {"DUBREC_STANDIN_PORT=slow-claim"});
  EXPECT_NE(r.out.find("Using port LPT1 at 0378\nwaiting for parport0: another program holds "
                       "it\nRecording from XE1541 interface\n"),
            std::string::npos)
      << r.out;
  expect_recorded(dir, r);
}

// With the printer driver registered on the port, dubrec asks for no exclusive access, which
// the kernel would refuse with a line in its log, and claims the port shared. On an ideal
// port, with no other driver, it asks for it.
TEST(Standin, TheRealDubrecAsksForExclusiveAccessOnlyWhereNoDriverIsRegistered) {
  for (const char* kind : {"lp", "ideal"}) {
    TempDir dir;
    ProcessResult r = test::run_process_for(
        {DUBREC_BIN, "-xe", "-d", "1"},
        with_standin(
            dir, {std::string("DUBREC_STANDIN_PORT=") + kind, "DUBREC_STANDIN_REPORT=report.txt"}),
        std::chrono::seconds(60));
    ASSERT_EQ(r.exit_code, 0) << kind << r.out << r.err;
    std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
    EXPECT_EQ(report["claims"], "1") << kind;
    EXPECT_EQ(report["exclusive_asked"], kind == std::string("lp") ? "0" : "1") << kind;
    EXPECT_EQ(report["kernel_log_errors"], "0") << kind;
  }
}

// A port given by its device file, of a card that the kernel reaches through memory-mapped
// I/O (a base beyond 0xFFFF): ppdev serves it, and no direct port I/O is tried.
TEST(Standin, TheRealDubrecRecordsFromAMemoryMappedCardGivenByItsDevice) {
  TempDir dir;
  ProcessResult r = record_short_tape(dir, short_rom_tape(),
                                      {"-xe", "-a", "/dev/parport1", "-u", "marks.txt", "rec"},
                                      {"DUBREC_STANDIN_LPT=2", "DUBREC_STANDIN_BASE=fe9f0000"});
  EXPECT_NE(r.out.find("Using port /dev/parport1 at fe9f0000\nRecording from XE1541 interface\n"),
            std::string::npos)
      << r.out;
  expect_recorded(dir, r);
}

}  // namespace
}  // namespace dubrec::realtime
