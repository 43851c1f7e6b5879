// The stand-in preloaded into real processes: the calls it answers (a probe program),
// the settings it refuses (the real dubrec), and a short real-time recording by the real
// dubrec through its ppdev code path, checked for what this machine's noise cannot break.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "hw/linux/timing_window.h"
#include "realtime/one_cpu.h"
#include "realtime/standin_run.h"
#include "realtime/standin_tapes.h"
#include "support/process.h"
#include "tap/tap_reader.h"

namespace dubrec::realtime {
namespace {

// The set-up line of the default buffer with an X cable, which stores both edges of a wave.
constexpr const char* kXCableBufferLine =
    "The 4 MB buffer holds about 8 minutes of tape at the C64 ROM loader's speed, fewer of a "
    "turbo tape.\n";

using test::ProcessOptions;
using test::ProcessResult;
using test::TempDir;

TEST(Standin, AnswersThePortCallsAsPpdevAndTheKernelFilesWould) {
  TempDir dir;
  ProcessResult r =
      test::run_process_for({STANDIN_PROBE_BIN}, with_standin(dir, {"DUBREC_STANDIN_BASE=3BC"}),
                            std::chrono::seconds(60));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The tape is stopped: the C64S sense pin (status bit 5) reads high.
  EXPECT_EQ(r.out,
            "ifstream base-addr: 956\\t1980\\n\n"
            "open+read base-addr: 956\\t1980\\n\n"
            "open base-addr for writing: EACCES\n"
            "other port's base-addr: ENOENT\n"
            "open: ok\n"
            "cloexec: set\n"
            "open again: EBUSY\n"
            "status before the claim: EINVAL\n"
            "PPEXCL: ok\n"
            "PPCLAIM: ok\n"
            "PPCLAIM again: EINVAL\n"
            "PPEXCL after the claim: EBUSY\n"
            "status: 7F\n"
            "PPWCONTROL 04: ok\n"
            "control: 04\n"
            "PPGETMODE: ENOTTY\n"
            "data: ENOTTY\n"
            "PPRELEASE: ok\n"
            "status after the release: EINVAL\n"
            "close: ok\n"
            "openat after the close: ok\n"
            "read-only open while open: EACCES\n"
            "read-only open: EACCES\n"
            "other port: ENOENT\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(test::file_exists(dir.file("report.txt")));
}

// The sleeps of the thread that reads the port are told from the gaps they make, each once
// whichever call of the C library makes it; another thread's sleeps are none of its own. The
// probe's 40 sleeps of 200 us begin at the first edge, in the pilot (0.8 s of half waves
// shorter than that), and take some 30 ms of a tape that plays on for 3 s.
TEST(Standin, TellsTheReadingThreadsSleepsFromTheRestOfItsGaps) {
  TempDir dir;
  ASSERT_EQ(write_tap_v1(dir.file("short.tap"), short_rom_tape()), "");
  ProcessResult r = test::run_process_for(
      {STANDIN_PROBE_BIN, "sleeps"},
      with_standin(dir, {"DUBREC_STANDIN_TAPE=" + dir.file("short.tap"),
                         "DUBREC_STANDIN_REPORT=" + dir.file("report.txt"),
                         "DUBREC_STANDIN_LEAD_IN_MS=200", "DUBREC_STANDIN_TAIL_MS=100"}),
      std::chrono::seconds(60));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, "sleeps: 40 of 200 us\n");
  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  auto number = [&](const std::string& key) { return std::stod(report.at("pass.0." + key)); };
  EXPECT_EQ(report["pass.0.sleeps"], "40");
  // Each sleep counts as long as it asked, never with its lateness; one to an absolute time
  // asks for a few hundred nanoseconds less by the time it starts.
  EXPECT_LE(number("slept_us"), 40 * 200.0);
  EXPECT_GE(number("slept_us"), 40 * 199.0);
  EXPECT_GE(number("gaps_over_100us"), 40) << "every gap with a sleep in it, as before";
  EXPECT_LE(number("unplanned_gaps_over_10us"), number("gaps_over_10us"));
  EXPECT_LE(number("unplanned_gaps_over_100us"), number("gaps_over_100us"));
  EXPECT_LE(number("longest_unplanned_gap_us"), number("longest_gap_us"));
  // An edge of the pilot in every sleep there: at least the first come before its end.
  EXPECT_GT(number("edges_during_sleeps"), 0);
  EXPECT_EQ(report["sleeps"], "40") << "over all passes";
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> settings;  // {dir} in a value stands for the test's folder
  int exit_code;
  std::string err;
};

class StandinRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(StandinRefuses, BeforeTheProgramStarts) {
  TempDir dir;
  test::write_file(dir.file("bad.tap"), "C64-TAPE-RAW\x01");
  std::vector<std::string> settings;
  for (std::string s : GetParam().settings) {
    if (size_t at = s.find("{dir}"); at != std::string::npos) s.replace(at, 5, dir.path());
    settings.push_back(s);
  }
  ProcessResult r = test::run_process_for({DUBREC_BIN, "rec"}, with_standin(dir, settings),
                                          std::chrono::seconds(60));
  std::string err = GetParam().err;
  if (size_t at = err.find("{dir}"); at != std::string::npos) err.replace(at, 5, dir.path());
  EXPECT_EQ(r.exit_code, GetParam().exit_code);
  EXPECT_EQ(r.err, err + "\n");
  EXPECT_EQ(r.out, "") << "dubrec did not start";
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"bad.tap"});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StandinRefuses,
    testing::Values(
        RefusalCase{"bad_setting",
                    {"DUBREC_STANDIN_REPORT={dir}/r.txt", "DUBREC_STANDIN_LPT=9"},
                    64,
                    "dubrec-standin: DUBREC_STANDIN_LPT wants a number from 1 to 4, not '9'"},
        RefusalCase{
            "unknown_setting",
            {"DUBREC_STANDIN_TAPES=x.tap"},
            64,
            "dubrec-standin: unknown setting DUBREC_STANDIN_TAPES (the settings are "
            "DUBREC_STANDIN_{TAPE, CABLE, READ_NS, LPT, BASE, PORT, IRQ_CPUS, REACTION_MS, "
            "LEAD_IN_MS, "
            "TAIL_MS, RUNNING, PASSES, SPEED_SPREAD, START_SPREAD, SEED, REAL_TIME, REPORT})"},
        RefusalCase{"malformed_tape",
                    {"DUBREC_STANDIN_TAPE={dir}/bad.tap"},
                    65,
                    "dubrec-standin: {dir}/bad.tap: not a TAP file (the header is cut short)"},
        RefusalCase{"missing_tape",
                    {"DUBREC_STANDIN_TAPE={dir}/none.tap"},
                    66,
                    "dubrec-standin: {dir}/none.tap: cannot open: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The CI test of the whole real-time path. Noise on a shared machine can lose or move an
// edge, so only what it cannot touch is asserted: the run, the tape played to its end, a
// whole file with about the pulses played.
TEST(Standin, TheRealDubrecRecordsAShortTapeInRealTime) {
  TempDir dir;
  TapeSignal tape = short_rom_tape();
  // Half waves (-h): the XE1541 loop times every edge, and version 2 keeps them all.
  ProcessResult r = record_short_tape(dir, tape, {"-xe", "-h", "-u", "marks.txt", "rec"},
                                      {"DUBREC_STANDIN_PASSES=3", "DUBREC_STANDIN_SPEED_SPREAD=2",
                                       "DUBREC_STANDIN_START_SPREAD=500"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Using port LPT1 at 0378\n" + std::string(kXCableBufferLine) +
                       "Recording from XE1541 interface\nPress <PLAY> on tape!\nTape now running, "
                       "recording...\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;

  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  // A fall and a rise per wave, and the fall that ends the last wave.
  const std::string edges = std::to_string(2 * tape.pulses.size() + 1);
  // dubrec records one pass; the user would have played three, the first of them from the
  // start at the nominal speed.
  EXPECT_EQ(report["passes_planned"], "3");
  EXPECT_EQ(report["passes_played"], "1");
  EXPECT_EQ(report["pass.0.first_pulse"], "0");
  EXPECT_EQ(report["pass.0.speed_ppm"], "1000000");
  EXPECT_EQ(report["pass.0.edges_on_tape"], edges);
  EXPECT_EQ(report["pass.0.edges_played"], edges) << "the tape played to its end";
  EXPECT_EQ(report["control_latch"], "0x04") << "the XE1541 set-up reached the port";
  EXPECT_GT(std::stoull(report["pass.0.reads_in_signal"]), 0u);

  std::string bytes = test::read_file(dir.file("rec.TAP"));
  ASSERT_GE(bytes.size(), 20u);
  uint32_t data_length = uint8_t(bytes[16]) | uint8_t(bytes[17]) << 8 | uint8_t(bytes[18]) << 16 |
                         uint32_t(uint8_t(bytes[19])) << 24;
  EXPECT_EQ(data_length, bytes.size() - 20);
  TapReadResult recorded = read_tap_file(dir.file("rec.TAP"));
  ASSERT_TRUE(recorded.tap) << recorded.error;
  EXPECT_EQ(recorded.tap->header.version, 2);
  // A pulse per edge played, and the silences before and after, at most. The silence
  // before the tape is a silent wave of two halves, so that the halves stay paired, or
  // where it was too short to cut, one pulse with the first low half. How many edges the
  // capture lost depends on what else runs: with another busy process on its CPU it may
  // see only every other stretch of a few milliseconds.
  const size_t played = 2 * tape.pulses.size();
  const std::vector<uint64_t>& pulses = recorded.tap->pulses;
  size_t silent = 0;
  while (silent < pulses.size() && pulses[silent] > 255 * 8)
    ++silent;
  EXPECT_LE(silent, 2u) << "long pulses before the tape";
  EXPECT_GT(pulses.size(), played / 10);
  EXPECT_LE(pulses.size() - silent, played + 1) << "the tape's edges and the silence after";

  // Whatever the PC's blind spots did to the pulses, every one that is off by more than a
  // unit is on dubrec's list: that holds by construction, however busy the machine is.
  ProcessResult compared = compare_with_list(dir);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_EQ(key_values(compared.out)["unmarked_errors"], "0") << compared.out;
}

// Two passes in real time: the user rewinds and plays the tape again, from a later point at
// another speed, and dubrec merges them. Noise decides how much the merge mends; what it
// cannot break is that both passes play to their end, that the file holds no more waves
// than the tape, and that every pulse off by more than a unit is still on the list.
TEST(Standin, TheRealDubrecRecordsTwoPassesInRealTimeAndMergesThem) {
  TempDir dir;
  TapeSignal tape = short_rom_tape();
  ProcessResult r = record_short_tape(dir, tape, {"-xe", "-p", "2", "-u", "marks.txt", "rec"},
                                      {"DUBREC_STANDIN_PASSES=2", "DUBREC_STANDIN_SPEED_SPREAD=1",
                                       "DUBREC_STANDIN_START_SPREAD=300"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* line : {"Pass 1 of 2: ", "Rewind the tape and press <PLAY> for pass 2 of 2!\n",
                           "Pass 2 of 2: ", "Pulses recorded = "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["passes_played"], "2");
  for (const char* pass : {"pass.0.", "pass.1."})
    EXPECT_EQ(report[std::string(pass) + "edges_played"],
              report[std::string(pass) + "edges_on_tape"])
        << pass << " played to its end";

  TapReadResult recorded = read_tap_file(dir.file("rec.TAP"));
  ASSERT_TRUE(recorded.tap) << recorded.error;
  size_t shown = std::stoul(r.out.substr(r.out.find("Pulses recorded = ") + 18), nullptr, 16);
  EXPECT_EQ(recorded.tap->pulses.size(), shown);
  EXPECT_LE(recorded.tap->pulses.size(), tape.pulses.size() + 2);

  ProcessResult compared = compare_with_list(dir);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_EQ(key_values(compared.out)["unmarked_errors"], "0") << compared.out;
}

// Runs `work` with the calling thread (and so every process it starts) on `cpu` alone, while
// a busy thread at nice 0 shares that CPU: a PC with one CPU and something else to do.
template <typename Work>
auto on_one_busy_cpu(int cpu, Work work) {
  std::atomic<bool> done{false};
  std::thread busy([&] {
    started_on(cpu, [&] {
      while (!done.load(std::memory_order_relaxed)) {
      }
      return 0;
    });
  });
  auto result = started_on(cpu, work);
  done = true;
  busy.join();
  return result;
}

// One CPU, shared with a busy process: the capture gives way between edges where it may run
// at real-time priority, else it runs at nice -20 and loses the busy one's slices. Either way
// the recording ends and every pulse off by more than a unit is on the list. How much is
// lost is the benchmark's to say.
TEST(Standin, TheRealDubrecOnOneBusyCpuEndsWithItsMarksTrue) {
  TempDir dir;
  TapeSignal tape = short_rom_tape();
  int cpu = allowed_cpus_of_this_thread().front();
  ProcessResult r = on_one_busy_cpu(cpu, [&] {
    return record_short_tape(dir, tape, {"-u", "marks.txt", "rec"}, {"DUBREC_STANDIN_CABLE=c64s"});
  });
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;
  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["pass.0.edges_played"], report["pass.0.edges_on_tape"]);
  // A capture that gives way sleeps between the edges; the stand-in takes those sleeps out of
  // the gaps, and what is left of them can only be fewer holes. (dubrec names its set-up
  // where it lists uncertain pulses.)
  if (r.out.find("SCHED_FIFO, giving way between edges") != std::string::npos) {
    EXPECT_GT(std::stoull(report["pass.0.sleeps"]), 0u) << r.out;
  }
  EXPECT_LE(std::stoull(report["pass.0.unplanned_gaps_over_10us"]),
            std::stoull(report["pass.0.gaps_over_10us"]));
  EXPECT_LE(std::stoull(report["pass.0.unplanned_gaps_over_100us"]),
            std::stoull(report["pass.0.gaps_over_100us"]));
  ProcessResult compared = compare_with_list(dir);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_EQ(key_values(compared.out)["unmarked_errors"], "0") << compared.out << r.out;
}

// Ctrl-C on one busy CPU: the signal comes to a process whose capture thread holds the CPU
// at real-time priority (or nice -20), and it still ends the capture at once, as the tape
// stopping would, and the program writes what it recorded.
void expect_ctrl_c_ends_the_capture_on_one_busy_cpu(bool real_time_refused) {
  using namespace std::chrono_literals;
  TempDir dir;
  ASSERT_EQ(write_tap_v1(dir.file("long.tap"), long_rom_tape()), "");
  ProcessOptions o = with_standin(
      dir,
      {"DUBREC_STANDIN_TAPE=" + dir.file("long.tap"), "DUBREC_STANDIN_CABLE=c64s",
       "DUBREC_STANDIN_REACTION_MS=100", "DUBREC_STANDIN_REPORT=report.txt",
       std::string("DUBREC_STANDIN_REAL_TIME=") + (real_time_refused ? "refused" : "allowed")});
  int cpu = allowed_cpus_of_this_thread().front();
  ProcessResult r = on_one_busy_cpu(cpu, [&] {
    test::ChildProcess child({DUBREC_BIN, "rec"}, o);
    EXPECT_TRUE(child.read_until_out("Tape now running, recording...\n", 60s)) << child.out();
    std::this_thread::sleep_for(3s);  // into the pilot
    child.send_signal(SIGINT);
    return child.wait(60s);
  });
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  TapReadResult recorded = read_tap_file(dir.file("rec.TAP"));
  ASSERT_TRUE(recorded.tap) << recorded.error;
  // Some seconds of pilot, far from the whole tape of two and a half minutes.
  EXPECT_GT(recorded.tap->pulses.size(), 1000u);
  EXPECT_LT(recorded.tap->pulses.size(), long_rom_tape().pulses.size() / 2);
  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["real_time_refused"] != "0", real_time_refused) << report["real_time_refused"];
}

TEST(Standin, TheRealDubrecOnOneBusyCpuEndsItsCaptureAtCtrlC) {
  expect_ctrl_c_ends_the_capture_on_one_busy_cpu(false);
}

// Where the system grants no real-time priority the capture runs at nice -20 and never
// sleeps; the signal's handler still gets its turn.
TEST(Standin, TheRealDubrecWithoutRealTimeOnOneBusyCpuEndsItsCaptureAtCtrlC) {
  expect_ctrl_c_ends_the_capture_on_one_busy_cpu(true);
}

// -p auto in real time: as many passes as the noise of the machine asks for, the user
// pressing PLAY again whenever asked. Noise decides how many; what it cannot break is that
// the passes end, that each one asked for is played to its end, and that every pulse off by
// more than a unit is on the list.
TEST(Standin, TheRealDubrecRecordsPassesUntilEveryPulseIsCertain) {
  TempDir dir;
  TapeSignal tape = short_rom_tape();
  ProcessResult r = record_short_tape(dir, tape, {"-xe", "-p", "auto", "-u", "marks.txt", "rec"},
                                      {"DUBREC_STANDIN_PASSES=9", "DUBREC_STANDIN_SPEED_SPREAD=1",
                                       "DUBREC_STANDIN_START_SPREAD=300"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;
  size_t recorded_passes = 0, asked = 0;
  for (size_t at = r.out.find("Tape now running"); at != std::string::npos;
       at = r.out.find("Tape now running", at + 1))
    ++recorded_passes;
  for (size_t at = r.out.find("Rewind the tape and press <PLAY> for pass ");
       at != std::string::npos; at = r.out.find("Rewind the tape", at + 1))
    ++asked;
  ASSERT_GE(recorded_passes, 1u);
  ASSERT_LE(recorded_passes, 9u);
  EXPECT_EQ(asked, recorded_passes - 1) << r.out;
  // Each way the passes end; on a loaded machine a pass may even see no pulse at all.
  bool ended = r.out.find("every pulse is certain.\n") != std::string::npos ||
               r.out.find("every pulse is certain but the last, ") != std::string::npos ||
               r.out.find("made no pulse more certain: no more passes.\n") != std::string::npos ||
               r.out.find(": no pulses, left out.\n") != std::string::npos || recorded_passes == 9;
  EXPECT_TRUE(ended) << r.out;

  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["passes_played"], std::to_string(recorded_passes));
  for (size_t k = 0; k < recorded_passes; ++k) {
    std::string pass = "pass." + std::to_string(k) + ".";
    EXPECT_EQ(report[pass + "edges_played"], report[pass + "edges_on_tape"])
        << pass << " played to its end";
  }
  TapReadResult file = read_tap_file(dir.file("rec.TAP"));
  ASSERT_TRUE(file.tap) << file.error;
  EXPECT_LE(file.tap->pulses.size(), tape.pulses.size() + 2);

  ProcessResult compared = compare_with_list(dir);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_EQ(key_values(compared.out)["unmarked_errors"], "0") << compared.out;
}

}  // namespace
}  // namespace dubrec::realtime
