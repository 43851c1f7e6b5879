// The real dubrec, unmodified, on the kinds of port that users' PCs have, as the stand-in
// serves them through dubrec's ppdev code: what the user is told, the exit code, that
// nothing is created where the run stops, and that a port that works records the tape.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <csignal>

#include <map>
#include <string>
#include <vector>

#include "realtime/standin_run.h"
#include "realtime/standin_tapes.h"
#include "support/process.h"

namespace dubrec::realtime {
namespace {

// The set-up line of the default buffer with an X cable, which stores both edges of a wave.
constexpr const char* kXCableBufferLine =
    "The 4 MB buffer holds about 8 minutes of tape at the C64 ROM loader's speed, fewer of a "
    "turbo tape.\n";

using test::ProcessResult;
using test::TempDir;

std::string format_setup_cpu(int cpu) {
  return "Timing set-up: CPU " + std::to_string(cpu) + ", ";
}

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
                       "it\n" +
                       std::string(kXCableBufferLine) + "Recording from XE1541 interface\n"),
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
// I/O (a base beyond 0xFFFF): ppdev serves it, and no direct port I/O is tried. The cable is
// an XA1541, given its own option: the right option records the tape.
TEST(Standin, TheRealDubrecRecordsFromAMemoryMappedCardGivenByItsDevice) {
  TempDir dir;
  ProcessResult r = record_short_tape(
      dir, short_rom_tape(), {"-xa", "-a", "/dev/parport1", "-u", "marks.txt", "rec"},
      {"DUBREC_STANDIN_LPT=2", "DUBREC_STANDIN_BASE=fe9f0000", "DUBREC_STANDIN_CABLE=xa1541"});
  EXPECT_NE(r.out.find("Using port /dev/parport1 at fe9f0000\n" + std::string(kXCableBufferLine) +
                       "Recording from XA1541 interface\nPress <PLAY> on tape!\n"),
            std::string::npos)
      << r.out;
  expect_recorded(dir, r);
}

// An XA1541 set up as an XE1541 holds the datasette's lines low: the real dubrec waits at
// the STOP prompt for a change that cannot come, and says after 25 s, in real time, what may
// be wrong; the wait goes on until the user gives up. The one test that waits so long.
TEST(Standin, TheRealDubrecSaysWhatMayBeWrongWhenTheLinesHoldStill) {
  using namespace std::chrono_literals;
  TempDir dir;
  auto started = std::chrono::steady_clock::now();
  test::ChildProcess child({DUBREC_BIN, "-xe", "rec"},
                           with_standin(dir, {"DUBREC_STANDIN_CABLE=xa1541"}));
  const std::string line =
      "Please <STOP> the tape.\nNo change on the port for 25 s: the read and sense lines have "
      "been low since the XE1541 set-up, as an XA1541 cable holds them when it is set up as an "
      "XE1541. If yours is an XA1541, run dubrec with -xa.\n";
  ASSERT_TRUE(child.read_until_out(line, 90s)) << child.out();
  // Not before its time: the clock of a loaded machine can only make it later.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 25s);
  child.send_signal(SIGINT);
  ProcessResult r = child.wait(30s);
  EXPECT_EQ(r.signal, SIGINT) << r.out << r.err;
  EXPECT_EQ(r.out.find("No change"), r.out.rfind("No change")) << "once";
}

// The CPUs this test may run on.
std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// A dry run of the real dubrec on the C64S interface, allowed `cpus` alone, on a port whose
// claim switches the ACK interrupt of IRQ 7 on, served by `irq_cpu`.
ProcessResult dry_run_beside_the_port_irq(const TempDir& dir, const std::string& cpus,
                                          int irq_cpu) {
  test::ProcessOptions o = with_standin(
      dir, {"DUBREC_STANDIN_PORT=ack-irq", "DUBREC_STANDIN_IRQ_CPUS=" + std::to_string(irq_cpu),
            "DUBREC_STANDIN_REPORT=report.txt"});
  o.shell_prefix = "taskset -p -c " + cpus + " $$ >/dev/null &&";
  return test::run_process_for({DUBREC_BIN, "-d", "1"}, o, std::chrono::seconds(60));
}

// The stand-in raises no interrupt, but the program cannot tell: through ppdev it cannot
// clear the bit the claim set, so it keeps the capture off the CPU that serves the IRQ, and
// the set-up line says so; where that is its only CPU, it says what to do.
TEST(Standin, TheRealDubrecKeepsTheCaptureOffThePortsInterrupt) {
  std::vector<int> cpus = allowed_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "a choice needs two CPUs";
  const int a = cpus[0], b = cpus[1];
  TempDir dir;
  ProcessResult r =
      dry_run_beside_the_port_irq(dir, std::to_string(a) + "," + std::to_string(b), a);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(format_setup_cpu(b)), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("; the port's IRQ 7 is served by CPU " + std::to_string(a) + ": not used.\n"),
      std::string::npos)
      << r.out;
  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["ack_interrupt"], "1") << "bit 4 as the claim left it";

  TempDir alone;
  ProcessResult only = dry_run_beside_the_port_irq(alone, std::to_string(a), a);
  ASSERT_EQ(only.exit_code, 0) << only.out << only.err;
  EXPECT_NE(only.out.find("; the port's IRQ 7 is served by CPU " + std::to_string(a) +
                          ", the capture's own.\n"),
            std::string::npos)
      << only.out;
  EXPECT_NE(only.out.find("take the port's IRQ 7 off the capture's CPU "
                          "(/proc/irq/7/smp_affinity_list), or load parport_pc with irq=none"),
            std::string::npos)
      << only.out;
}

}  // namespace
}  // namespace dubrec::realtime
