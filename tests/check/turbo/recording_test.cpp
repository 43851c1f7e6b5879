// A game tape of turbo blocks recorded through dubrec-sim on every cable, in full and half
// waves: the check after the recording finds what the check of the source finds, and
// prints the very lines dubrec-check prints for the file it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "check/report_text.h"
#include "check/tape_check.h"
#include "check/turbo/fixtures/game_b.h"
#include "check/turbo/fixtures/second_game.h"
#include "check/turbo/game.h"
#include "support/sim_process.h"
#include "support/tap_fixture.h"

namespace dubrec::test {
namespace {

// Tape times differ between a recording and its source (the X cables see the silence
// before the first edge); the rest of a line may not.
std::string without_times(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    // m:ss.s, the minutes of any width
    size_t j = i;
    while (j < line.size() && std::isdigit(uint8_t(line[j])))
      ++j;
    bool time = j > i && j + 4 < line.size() && line[j] == ':' &&
                std::isdigit(uint8_t(line[j + 1])) && std::isdigit(uint8_t(line[j + 2])) &&
                line[j + 3] == '.' && std::isdigit(uint8_t(line[j + 4]));
    if (time) {
      out += 'T';
      i = j + 5;
    } else {
      out += line[i++];
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// The lines of the source's report that name files and turbo blocks.
std::vector<std::string> source_lines(const std::vector<uint64_t>& pulses) {
  std::vector<std::string> out;
  for (const std::string& l : short_report(check_tape({pulses, kTapClockHz[0][0], 0, false})))
    if (!l.starts_with("Classes: ")) out.push_back(l);
  return out;
}

struct CableCase {
  const char* name;
  std::vector<std::string> options;  // cable and TAP version
};
void PrintTo(const CableCase& c, std::ostream* os) {
  *os << c.name;
}

// A recording of a source tape through dubrec-sim and dubrec-check's report of its file.
struct Recorded {
  std::string repro;  // the command line that repeats it
  std::string after;  // what dubrec said from "Pulses recorded = " on
  ProcessResult check;
};

// Records `pulses`, written as a TAP file of `version` and `platform`, with dubrec's `args`.
void record_and_check(const TempDir& dir, const std::vector<uint64_t>& pulses, int version,
                      int platform, std::vector<std::string> args, Recorded& out) {
  write_tap_fixture(dir.file("source.tap"), pulses, version, platform, 0);
  args.push_back("out");
  std::vector<std::string> argv = sim_command({"--tape", dir.file("source.tap")}, args);
  out.repro = "repro: cd " + dir.path() + " && " + shell_line(argv);
  ProcessResult r = run_process(argv, in_dir(dir));
  ASSERT_EQ(r.exit_code, 0) << out.repro << "\n" << r.err;
  out.after = r.out.substr(r.out.find("Pulses recorded = "));
  out.check = run_process({DUBREC_CHECK_BIN, dir.file("out.TAP")});
  EXPECT_EQ(out.check.exit_code, 0) << out.repro << "\n" << out.check.out;
}

// Records `tape` through the cable and version of `options`: every line of the source's
// report that names a file or block comes back, as dubrec-check prints it too, and so does
// the start of the summary.
void expect_recording_reads_as_source(const std::vector<uint64_t>& tape,
                                      const std::vector<std::string>& options, size_t lines,
                                      const std::string& summary_start) {
  TempDir dir;
  Recorded rec;
  record_and_check(dir, tape, 1, 0, options, rec);
  if (testing::Test::HasFatalFailure()) return;
  SCOPED_TRACE(rec.repro);
  const std::string& after = rec.after;
  const ProcessResult& check = rec.check;
  std::vector<std::string> want = source_lines(tape);
  ASSERT_EQ(want.size(), lines) << testing::PrintToString(want);
  size_t found = 0;
  for (const std::string& live : lines_of(after)) {
    bool in_source = false;
    for (const std::string& w : want)
      in_source = in_source || without_times(live) == without_times(w);
    if (!in_source) continue;
    ++found;
    EXPECT_NE(check.out.find("\n  " + live + "\n"), std::string::npos) << live << "\n--- not in:\n"
                                                                       << check.out;
  }
  EXPECT_EQ(found, want.size()) << after;
  EXPECT_NE(after.find("\n" + summary_start), std::string::npos) << after;
}

class TurboRecording : public testing::TestWithParam<CableCase> {};

TEST_P(TurboRecording, ReadsAsItsSourceAndAsDubrecCheck) {
  // The boot and seven turbo blocks.
  expect_recording_reads_as_source(turbo_game_tape(), GetParam().options, 8,
                                   "ROM loader: 1 file, good; Novaload: 1 block, good; ");
}

// The later formats: Power Load's addresses and Rack-It's framing from their boots, Action
// Replay's faster data.
// Two boots with their loaders' blocks, then the loaders that need no boot.
TEST_P(TurboRecording, ReadsTheOtherLoadersAsTheirSource) {
  expect_recording_reads_as_source(second_game_tape(), GetParam().options, 18,
                                   "ROM loader: 2 files, all good; Burner variant: 2 blocks, no "
                                   "checksum; Cyberload: 3 good, 4 no checksum; "
                                   "Virgin: 2 blocks, all good; Hi-Tec: 1 block, good; Anirog: 1 "
                                   "block, no checksum; Jiffy Load: 1 block, no checksum; "
                                   "Pavloda: 1 block, good; Super Pavloda: 1 block, good\n");
}

class LaterTurboRecording : public testing::TestWithParam<CableCase> {};

TEST_P(LaterTurboRecording, ReadsAsItsSourceAndAsDubrecCheck) {
  expect_recording_reads_as_source(later_turbo_game_tape(), GetParam().options,
                                   kLaterGameFiles + kLaterGameBlocks,
                                   "ROM loader: 2 files, all good; Power Load: 1 block, good; ");
}

// clang-format off
const CableCase kCables[] = {
    CableCase{"c64s_v1", {}}, CableCase{"c64s_v2", {"-h"}},
    CableCase{"x1541_v1", {"-x"}}, CableCase{"x1541_v2", {"-x", "-h"}},
    CableCase{"xe1541_v1", {"-xe"}}, CableCase{"xe1541_v2", {"-xe", "-h"}},
    CableCase{"xa1541_v1", {"-xa"}}, CableCase{"xa1541_v2", {"-xa", "-h"}}};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Cables, TurboRecording, testing::ValuesIn(kCables),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cables, LaterTurboRecording, testing::ValuesIn(kCables),
                         [](const auto& info) { return std::string(info.param.name); });

// More game tapes, each recorded through every cable with the preset of its machine: the
// check after the recording and dubrec-check find the files and turbo blocks of the source.
struct GameSource {
  const char* name;
  FixtureTape (*make)();
  uint8_t version;
  std::vector<std::string> preset;
  const char* summary;
  size_t lines;  // of the files and turbo blocks in the source's report
};
void PrintTo(const GameSource& g, std::ostream* os) {
  *os << g.name;
}

FixtureTape c16_game() {
  return c16_turbo_game(C16Form::full_waves, fixture_bytes(600, 1));
}

// An Ocean chain whose pages jump and whose flags are the loader's bit field, after its boot.
FixtureTape ocean_chain_game() {
  CbmTapeBuilder boot(kC64RomWaves, kTapClockHz[0][0], 0);
  boot.program("OCEAN BOOT", 0x0316, fixture_bytes(723, 3));
  FixtureTape t = boot.tape();
  TurboWriter w(0x24, 0x56, false);
  w.pause(0.5);
  ocean_chain(w, false, {{0x00, 0x01}, {0x22, 0xAF}, {0x82, 0x60}, {0xA2, 0xD8}},
              fixture_bytes(1024, 2));
  w.pause(0.3);
  t.pulses.insert(t.pulses.end(), w.pulses().begin(), w.pulses().end());
  return t;
}

class GameRecording : public testing::TestWithParam<std::tuple<GameSource, CableCase>> {};

TEST_P(GameRecording, ReadsAsItsSource) {
  const auto& [game, cable] = GetParam();
  TempDir dir;
  FixtureTape tape = game.make();
  std::vector<std::string> args = game.preset;
  args.insert(args.end(), cable.options.begin(), cable.options.end());
  Recorded rec;
  record_and_check(dir, tape.pulses, game.version, tape.platform, args, rec);
  if (testing::Test::HasFatalFailure()) return;
  SCOPED_TRACE(rec.repro);
  const std::string& after = rec.after;
  const ProcessResult& check = rec.check;

  std::vector<std::string> want;
  for (const std::string& l : short_report(check_tape(tape.train())))
    if (!l.starts_with("Classes: ")) want.push_back(without_times(l));
  ASSERT_EQ(want.size(), game.lines) << testing::PrintToString(want);
  std::vector<std::string> live;
  for (const std::string& l : lines_of(after))
    if (std::find(want.begin(), want.end(), without_times(l)) != want.end()) {
      live.push_back(without_times(l));
      EXPECT_NE(check.out.find("\n  " + l + "\n"), std::string::npos) << l << "\n--- not in:\n"
                                                                      << check.out;
    }
  EXPECT_EQ(live, want) << after;
  EXPECT_NE(after.find(std::string("\n") + game.summary + "\nPress any key\n"), std::string::npos)
      << after;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Games, GameRecording, testing::Combine(
    testing::Values(
        GameSource{"c16_turbo_tape", c16_game, 1, {"-c16pal"},
                   "ROM loader: 1 file, good; Turbo Tape C16: 1 good, 1 no checksum", 3},
        GameSource{"ocean_chain", ocean_chain_game, 1, {},
                   "ROM loader: 1 file, good; Ocean/Imagine: 1 block, no checksum", 2}),
    testing::ValuesIn(kCables)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });
// clang-format on

}  // namespace
}  // namespace dubrec::test
