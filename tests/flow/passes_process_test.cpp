// Several passes of a tape in one run (-p), as a process on the simulated PC: merged where
// blind spots struck, a pass of another tape left out, Ctrl-C in a later pass or before it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/tape_check.h"
#include "sim/demo_tape.h"
#include "sim/rom_tape_encoder.h"
#include "support/sim_process.h"
#include "support/tap_fixture.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

using namespace std::chrono_literals;

TapFile read_back(const std::string& path) {
  TapReadResult r = read_tap_file(path);
  EXPECT_TRUE(r.tap) << r.error;
  return r.tap ? *r.tap : TapFile{};
}

std::set<size_t> listed(const std::string& list) {
  std::set<size_t> indices;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') indices.insert(std::stoul(line));
  return indices;
}

// Blind spots at edges, inside pulses and over whole waves, 3 a second (far more than a real
// PC has): each pass alone loses waves and times edges late. Up to 400 us hides a wave or
// two; up to 5 ms, as a busy PC now and then has, hides a run of a dozen. A tenth of a
// second, once in five seconds, is longer than a turn of the timer: the pass loses the time
// of the turns as well as the waves, and the merge must still find the waves of the other
// pass a place.
class TwoPasses : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TwoPasses, WithBlindSpotsMergeIntoTheTape) {
  TempDir dir;
  ProcessResult r = run_sim(dir, GetParam(), {"-p", "2", "-u", "list.txt", "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* line : {"Rewind the tape and press <PLAY> for pass 2 of 2!\n", "Pass 1 of 2: ",
                           "Pass 2 of 2: ", "Pass 2 lines up with pass 1 (its motor "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  std::vector<uint64_t> source = demo_tape().pulses;
  // Each pass alone lost waves and has uncertain pulses.
  for (const char* pass : {"Pass 1 of 2: ", "Pass 2 of 2: "}) {
    unsigned pulses = 0, uncertain = 0;
    ASSERT_EQ(std::sscanf(line_starting(r.out, pass).c_str() + 13, "%u pulses, %u may", &pulses,
                          &uncertain),
              2)
        << r.out;
    EXPECT_LT(pulses, source.size());
    EXPECT_GT(uncertain, 0u);
  }
  TapFile tap = read_back(dir.file("demo.TAP"));
  // The file holds the tape's waves, then the silence after the last.
  ASSERT_EQ(tap.pulses.size(), source.size() + 1) << r.out;
  EXPECT_GT(tap.pulses.back(), 255u * 8);
  std::set<size_t> uncertain = listed(read_file(dir.file("list.txt")));
  for (size_t i = 0; i < source.size(); ++i) {
    if (uncertain.count(i)) continue;
    ASSERT_LE(std::abs(double(tap.pulses[i]) - double(source[i])) / 8, 1.0) << "pulse " << i;
  }
  EXPECT_LE(uncertain.size(), 2u) << r.out;
  TapeReport rom = check_tape({tap.pulses, tap.header.clock_hz, 0, false});
  ASSERT_EQ(rom.files.size(), 1u);
  EXPECT_TRUE(rom.files[0].good);
  EXPECT_EQ(rom.blocks[rom.files[0].data[0]].payload, demo_program());
}

INSTANTIATE_TEST_SUITE_P(
    Passes, TwoPasses,
    testing::Values(std::vector<std::string>{"--stalls", "3:400", "--seed", "2"},
                    std::vector<std::string>{"--stalls", "3:5000", "--seed", "3"},
                    std::vector<std::string>{"--stalls", "0.2:100000", "--seed", "5"}),
    [](const auto& info) { return "stalls_" + info.param[1].substr(info.param[1].find(':') + 1); });

TEST(Passes, APassOfAnotherTapeIsLeftOut) {
  TempDir dir;
  write_tap_fixture(dir.file("demo.tap"), demo_tape().pulses, 1, 0, 0);
  RomTapeEncoder other;
  other.block(kRomHeaderPilot, rom_header_block(3, 0xC000, 0xC100, "OTHER"));
  other.block(kRomDataPilot, std::vector<uint8_t>(256, 0xA5));
  write_tap_fixture(dir.file("other.tap"), other.pulses(), 1, 0, 0);
  ProcessResult one = run_sim(dir, {"--tape", dir.file("demo.tap")}, {"first"});
  ProcessResult two =
      run_sim(dir, {"--tape", dir.file("demo.tap"), "--tape", dir.file("other.tap")},
              {"-p", "2", "merged"});
  ASSERT_EQ(two.exit_code, 0) << two.err;
  EXPECT_NE(two.out.find("Pass 2 does not line up with pass 1 (another tape, or too short): left "
                         "out.\n"),
            std::string::npos)
      << two.out;
  // The file never holds less than pass 1: here, all of it.
  EXPECT_EQ(read_back(dir.file("merged.TAP")).pulses, read_back(dir.file("first.TAP")).pulses);
}

// The tape as the file should hold it: every pulse off the list within a unit of the source,
// and the list no longer than `most_listed`.
void expect_tape_off_the_list(const TempDir& dir, const std::string& out, size_t most_listed) {
  std::vector<uint64_t> source = demo_tape().pulses;
  TapFile tap = read_back(dir.file("demo.TAP"));
  // The tape's waves, then the silence after the last.
  ASSERT_EQ(tap.pulses.size(), source.size() + 1) << out;
  std::set<size_t> uncertain = listed(read_file(dir.file("list.txt")));
  for (size_t i = 0; i < source.size(); ++i) {
    if (uncertain.count(i)) continue;
    ASSERT_LE(std::abs(double(tap.pulses[i]) - double(source[i])) / 8, 1.0) << "pulse " << i;
  }
  EXPECT_LE(uncertain.size(), most_listed) << out;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// Blind spots by the thousand, up to 30 us each: many edges are late in both passes, by
// windows a few units wide that seldom hold the edge at the same place. The merge keeps
// what both windows agree on, which pins most of them to within a unit. Both passes play the
// whole tape.
TEST(Passes, EdgesLateInBothPassesArePinnedWhereTheirWindowsOverlap) {
  TempDir dir;
  ProcessResult r = run_sim(dir, {"--stalls", "3000:30", "--seed", "5", "--pass-start-ms", "0"},
                            {"-p", "2", "-u", "list.txt", "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  unsigned pulses = 0, first = 0, second = 0;
  ASSERT_EQ(std::sscanf(line_starting(r.out, "Pass 1 of 2: ").c_str() + 13, "%u pulses, %u may",
                        &pulses, &first),
            2);
  ASSERT_EQ(std::sscanf(line_starting(r.out, "Pass 2 of 2: ").c_str() + 13, "%u pulses, %u may",
                        &pulses, &second),
            2);
  // Had the merge kept the smaller window where both were late, about this many would stay.
  size_t both = size_t(first) * second / pulses;
  EXPECT_GT(both, 100u) << r.out;
  expect_tape_off_the_list(dir, r.out, both / 2);
}

// -p auto: passes until nothing is uncertain, the user's key, or a pass that adds nothing.
struct AutoCase {
  const char* name;
  std::vector<std::string> sim;
  size_t passes;       // recorded
  const char* ending;  // the line that ends the passes
  size_t broken = 0;   // passes said to be of little use
};

class AutoPasses : public testing::TestWithParam<AutoCase> {};

TEST_P(AutoPasses, GoOnWhilePulsesAreUncertain) {
  const AutoCase& c = GetParam();
  TempDir dir;
  ProcessResult r = run_sim(dir, c.sim, {"-p", "auto", "-u", "list.txt", "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(c.ending), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "Tape now running, recording..."), c.passes) << r.out;
  // Asked for every pass after the first; told where pulses are still uncertain before.
  EXPECT_EQ(count_of(r.out, "Rewind the tape and press <PLAY> for pass "),
            c.passes - 1 + (std::string(c.ending).starts_with("Key") ? 1 : 0))
      << r.out;
  EXPECT_EQ(count_of(r.out, " (of at most 9), or press a key to end the passes!\n"),
            count_of(r.out, "Rewind the tape"));
  EXPECT_EQ(count_of(r.out, " still uncertain, at "), count_of(r.out, "Rewind the tape"));
  EXPECT_EQ(count_of(r.out,
                     " may have spoiled: of little use. The PC kept looking away from "
                     "the port (another program busy on its CPU?); see \"Better timing\" "
                     "in the guide.\n"),
            c.broken)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Passes, AutoPasses,
    testing::Values(AutoCase{"quiet_pc", {}, 1, "After pass 1: every pulse is certain.\n"},
                    AutoCase{"stalling_pc",
                             {"--stalls", "3:400", "--seed", "2"},
                             2,
                             "After pass 2: every pulse is certain.\n"},
                    // The last pulse ends where the tape stopped, elsewhere in each pass.
                    AutoCase{"only_the_pulse_up_to_the_stop_left",
                             {"--stalls", "20:400", "--seed", "3"},
                             3,
                             "After pass 3: every pulse is certain but the last, which runs up "
                             "to where the tape stopped: no pass makes that one more certain.\n"},
                    AutoCase{"key_instead_of_play",
                             {"--stalls", "3:400", "--seed", "2", "--key-at-pass", "2"},
                             1,
                             "Key pressed: no more passes.\n"},
                    AutoCase{"pc_that_looks_away_most_of_the_time",
                             {"--stalls", "400:3000"},
                             2,
                             "Pass 2 made no pulse more certain: no more passes.\n",
                             2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Passes, AutoTellsWhenAnUncertainStretchSpoilsABlock) {
  TempDir dir;
  ProcessResult r =
      run_sim(dir, {"--stalls", "3:400", "--seed", "2", "--key-at-pass", "2"}, {"-p", "auto", "k"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(line_starting(r.out, "After pass 1: ")
                .find("; the tape check cannot read a block there (at 0:10.6)."),
            std::string::npos)
      << r.out;
}

TEST(Passes, AOnePassRecordingWithUncertainPulsesNamesThePasses) {
  TempDir dir;
  const std::string hint = "For a sure file: -p 2 records the tape twice and mends them";
  ProcessResult stalling = run_sim(dir, {"--stalls", "3:400", "--seed", "2"}, {"one"});
  ASSERT_EQ(stalling.exit_code, 0) << stalling.err;
  EXPECT_NE(stalling.out.find(hint), std::string::npos) << stalling.out;
  ProcessResult quiet = run_sim(dir, {"--stalls", "0.001", "--seed", "2"}, {"two"});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find(hint), std::string::npos) << quiet.out;
}

struct StopCase {
  const char* name;
  const char* wait_for;            // the signal comes once this is out...
  std::chrono::milliseconds then;  // ...and this much later
};

class CtrlC : public testing::TestWithParam<StopCase> {};

// The first pass is whole; Ctrl-C in the second, or while the user rewinds for it, ends the
// passes, and the merge of what was recorded is written.
TEST_P(CtrlC, EndsThePassesAndWritesTheMerge) {
  TempDir dir;
  // Eight times the wall clock: a pass takes about three seconds; the user is slow to rewind.
  ChildProcess child(sim_command({"--speed", "8", "--reaction-ms", "8000"}, {"-p", "3", "out"}),
                     in_dir(dir));
  ASSERT_TRUE(child.read_until_out(GetParam().wait_for, 60s)) << child.out();
  child.read_until([] { return false; }, GetParam().then);
  child.send_signal(SIGINT);
  ProcessResult r = child.wait(60s);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_TRUE(r.out.ends_with("Press any key\n")) << r.out;
  EXPECT_EQ(r.out.find("for pass 3 of 3"), std::string::npos) << r.out;
  TapFile tap = read_back(dir.file("out.TAP"));
  EXPECT_EQ(tap.pulses.size(), demo_tape().pulses.size() + 1) << "the waves, and the silence";
}

INSTANTIATE_TEST_SUITE_P(Moments, CtrlC,
                         testing::Values(StopCase{"in_pass_2", "Pass 1 of 3: ", 2500ms},
                                         StopCase{"rewinding_for_pass_2", "for pass 2 of 3!\n",
                                                  100ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
