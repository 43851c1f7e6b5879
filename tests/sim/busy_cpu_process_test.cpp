// The simulated PC whose one CPU is shared with busy processes (dubrec-sim --busy-cpu): the
// whole program records a tape there, and tap-compare holds the recording against it. At
// nice -20 the busy processes' slices lose waves; at SCHED_FIFO without sleeping the fair
// server's stop loses more; giving way between edges loses none. Whatever is lost or late is
// on the list of uncertain pulses.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "realtime/standin_run.h"
#include "realtime/standin_tapes.h"
#include "support/sim_process.h"

namespace dubrec::test {
namespace {

using realtime::key_values;

struct SharedCase {
  const char* name;
  std::vector<std::string> sim_args;
  std::vector<std::string> dubrec_args;
  bool waves_lost;
  // Pulses on the list: giving way, at most those of the first wave, which may come while
  // the capture sleeps for the others' share before it knows the tape's pulses.
  int marks_at_least;
  int marks_at_most;
};

void PrintTo(const SharedCase& c, std::ostream* os) {
  *os << c.name;
}

// A tape of `pulses` pulses of `units` TAP units each after a pilot of the standard format:
// a fast loader whose pulses are shorter than anything before them.
TapeSignal fast_loader_tape(uint64_t units, size_t pulses) {
  TapeSignal tape = realtime::short_rom_tape();
  tape.pulses.insert(tape.pulses.end(), pulses, units * 8);
  return tape;
}

std::map<std::string, std::string> record_and_compare(const TempDir& dir, const TapeSignal& tape,
                                                      const SharedCase& c) {
  EXPECT_EQ(realtime::write_tap_v1(dir.file("tape.tap"), tape), "");
  std::vector<std::string> sim = {"--tape", dir.file("tape.tap")};
  sim.insert(sim.end(), c.sim_args.begin(), c.sim_args.end());
  std::vector<std::string> args = c.dubrec_args;
  args.insert(args.end(), {"-u", "marks.txt", "rec"});
  ProcessResult r = run_sim(dir, sim, args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  ProcessOptions in_dir;
  in_dir.cwd = dir.path();
  ProcessResult compared = run_process(
      {TAP_COMPARE_BIN, "--uncertain", "marks.txt", dir.file("tape.tap"), "rec.TAP"}, in_dir);
  EXPECT_EQ(compared.exit_code, 0) << compared.err;
  std::map<std::string, std::string> figures = key_values(compared.out);
  figures["console"] = r.out;
  return figures;
}

class SharedCpu : public testing::TestWithParam<SharedCase> {};

TEST_P(SharedCpu, LosesWhatItsFormLosesAndMarksIt) {
  const SharedCase& c = GetParam();
  TempDir dir;
  std::map<std::string, std::string> f = record_and_compare(dir, realtime::short_rom_tape(), c);
  std::string all = f["console"];
  EXPECT_EQ(f["extra"], "0") << all;
  EXPECT_EQ(f["unmarked_errors"], "0") << "every pulse off by more than a unit is listed\n" << all;
  EXPECT_EQ(f["missing"] != "0", c.waves_lost) << "missing=" << f["missing"] << "\n" << all;
  EXPECT_GE(std::stoi(f["marks"]), c.marks_at_least) << all;
  EXPECT_LE(std::stoi(f["marks"]), c.marks_at_most) << all;
  EXPECT_EQ(f["rom_good"] == f["rom_source_blocks"], !c.waves_lost) << all;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Forms, SharedCpu, testing::Values(
    SharedCase{"nice_minus_20_loses_the_busy_processes_slices",
               {"--busy-cpu", "1:nice"}, {"-xe"}, true, 1, 1000},
    SharedCase{"two_busy_processes_at_nice_minus_20_c64s_interface",
               {"--busy-cpu", "2:nice"}, {}, true, 1, 1000},
    SharedCase{"fifo_that_never_sleeps_is_stopped_by_the_fair_server",
               {"--busy-cpu", "1:fifo"}, {"-xe"}, true, 1, 1000},
    SharedCase{"giving_way_loses_nothing",
               {"--busy-cpu", "1"}, {"-xe"}, false, 0, 2},
    SharedCase{"giving_way_with_two_busy_processes_full_waves",
               {"--busy-cpu", "2:give-way"}, {}, false, 0, 2},
    SharedCase{"giving_way_half_waves_of_the_c64s_interface",
               {"--busy-cpu", "2"}, {"-h"}, false, 0, 2},
    SharedCase{"giving_way_on_a_cpu_nobody_else_wants",
               {"--busy-cpu", "0"}, {"-xe"}, false, 0, 2},
    // Stalls of up to 300 us lose waves whatever the form; with seed 3 one falls on the
    // tape's first edge.
    SharedCase{"stalls_while_giving_way_are_listed",
               {"--busy-cpu", "1", "--stalls", "40:300", "--seed", "3"}, {"-xe"}, true, 1, 1000}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Half waves of 8 TAP units (65 us, the quiet floor), shorter than half of anything the
// pilot played: the sleeps after edges shrink to what the fast pulses leave, and no edge is
// lost or left unmarked.
TEST(SharedCpu, PulsesShorterThanTheSleepsMadeForThePilotLoseNothing) {
  TempDir dir;
  SharedCase c{"fast loader", {"--busy-cpu", "1"}, {"-xe"}, false, 0, 2};
  TapeSignal tape = fast_loader_tape(16, 4000);
  std::map<std::string, std::string> f = record_and_compare(dir, tape, c);
  EXPECT_EQ(f["missing"], "0") << f["console"];
  EXPECT_EQ(f["extra"], "0") << f["console"];
  EXPECT_EQ(f["unmarked_errors"], "0") << f["console"];
  EXPECT_EQ(f["compared"], std::to_string(tape.pulses.size())) << f["console"];
}

}  // namespace
}  // namespace dubrec::test
