// dubrec-check as a process on real files: its report, its JSON and its exit codes; and the
// check that follows every recording of dubrec-sim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check/fixture_tapes.h"
#include "check/turbo/game.h"
#include "support/sim_process.h"
#include "support/tap_fixture.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

// The fixture files of these tests, in a folder of their own.
class CheckFiles {
 public:
  CheckFiles() {
    CbmTapeBuilder c64(kC64RomWaves, kTapClockHz[0][0], 0);
    c64.program("GAME", 0x1001, fixture_bytes(300, 1));
    FixtureTape good = c64.tape();
    write_tap_fixture(dir_.file("good.tap"), good.pulses, 1, 0, 0);
    FixtureTape bad = good;
    for (size_t copy : {2, 3})
      for (int bit : {0, 8})
        bad.swap_bit(copy, 50, bit);
    write_tap_fixture(dir_.file("bad.tap"), bad.pulses, 1, 0, 0);
    TedTapeBuilder c16;
    c16.program("PLUS4", 0x1001, fixture_bytes(200, 3));
    write_tap_fixture(dir_.file("c16.tap"), c16.tape().pulses, 2, 2, 0);
    write_file(dir_.file("junk.tap"), "hello, not a tape\n");

    TedTapeBuilder ends(0, TedEnd::marker);
    ends.program("PLUS4", 0x1001, fixture_bytes(200, 3));
    write_tap_fixture(dir_.file("c16_ends.tap"), ends.tape().pulses, 2, 2, 0);
    write_tap_fixture(dir_.file("ted_as_c64.tap"), as_full_waves(c16.tape()).pulses, 1, 0, 0);
    CbmTapeBuilder boot(kC64RomWaves, kTapClockHz[0][0], 0);
    boot.block(kHeaderPilot, rom_header_block(kTypeProgram, 0x0316, 0x05E9, "BOOT"));
    boot.pause(kMotorPauseSeconds);
    boot.block(kDataPilot, fixture_bytes(646, 9));
    write_tap_fixture(dir_.file("boot.tap"), boot.tape().pulses, 1, 0, 0);
    // Random pulses after a good header, and a fill of one length: nothing to load.
    std::vector<uint64_t> noise;
    std::vector<uint8_t> units = fixture_bytes(20000, 5);
    for (uint8_t u : units)
      noise.push_back(8 * uint64_t(std::max<uint8_t>(u, 1)));
    write_tap_fixture(dir_.file("noise.tap"), noise, 1, 0, 0);
    write_tap_fixture(dir_.file("fill.tap"), std::vector<uint64_t>(20000, 0x30 * 8), 1, 0, 0);
    // A name with the pound sign, a shifted letter and a colour code.
    CbmTapeBuilder petscii(kC64RomWaves, kTapClockHz[0][0], 0);
    petscii.program("GAME\x5C\xC1\x1C", 0x1001, fixture_bytes(30, 6));
    write_tap_fixture(dir_.file("petscii.tap"), petscii.tape().pulses, 1, 0, 0);
    // Game tapes: a boot and turbo blocks, one of them bad; turbo blocks without a boot.
    write_tap_fixture(dir_.file("turbo.tap"), turbo_game_tape(), 1, 0, 0);
    write_tap_fixture(dir_.file("turbo_bad.tap"), turbo_game_tape(true), 1, 0, 0);
    write_tap_fixture(dir_.file("turbo_b_side.tap"), turbo_game_tape(false, false), 1, 0, 0);
    // Files whose header's length is not theirs: one byte short, so that it cuts the long
    // pause at the end; the good tape cut to three quarters, inside its data block, and to
    // half; and one whose data ends inside a long pulse.
    std::vector<uint64_t> paused = good.pulses;
    paused.push_back(uint64_t(kTapClockHz[0][0]) / 2);
    write_tap_fixture(dir_.file("long_by_one.tap"), paused, 1, 0, 0);
    std::string bytes = read_file(dir_.file("long_by_one.tap"));
    write_file(dir_.file("long_by_one.tap"), with_data_length(bytes, bytes.size() - 21));
    bytes = read_file(dir_.file("good.tap"));
    write_file(dir_.file("cut.tap"), bytes.substr(0, 20 + (bytes.size() - 20) * 3 / 4));
    write_file(dir_.file("half.tap"), bytes.substr(0, 20 + (bytes.size() - 20) / 2));
    write_file(dir_.file("cut_pulse.tap"),
               with_data_length(bytes, bytes.size() - 20 + 3) + std::string("\0\x10", 2));
    // Headers that say too little: never patched (0), and 300 bytes short, which cuts the
    // data block's repeat.
    write_file(dir_.file("header_zero.tap"), with_data_length(bytes, 0));
    write_file(dir_.file("header_short.tap"), with_data_length(bytes, bytes.size() - 20 - 300));
    // A right header, then a few bytes of junk that end in a piece of a long-pulse record.
    write_file(dir_.file("junk_behind.tap"), bytes + std::string("\x05\x07\x30\x00\x12", 5));
  }

  static std::string with_data_length(std::string tap, size_t length) {
    for (int i = 0; i < 4; ++i)
      tap[size_t(kTapLengthOffset + i)] = char((length >> (8 * i)) & 0xFF);
    return tap;
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
};

// Built at the first call, inside a test, and then shared by the later tests of the process. It is
// const because a test that changed a file would change it for the others as well.
const CheckFiles& files() {
  static const CheckFiles f;
  return f;
}

ProcessResult run_check(const std::vector<std::string>& args, bool piped = false) {
  std::vector<std::string> argv{DUBREC_CHECK_BIN};
  ProcessOptions o;
  for (const std::string& a : args) {
    if (a.find(".tap") == std::string::npos) {
      argv.push_back(a);
    } else if (piped) {
      o.shell_prefix = "cat " + files().file(a) + " |";
      argv.push_back("/dev/stdin");
    } else {
      argv.push_back(files().file(a));
    }
  }
  return run_process(argv, o);
}

struct CheckCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::vector<std::string> out;  // lines that must be in standard output
  std::string err;               // text that must be in standard error ("" none at all)
  bool piped = false;            // the one file comes through a pipe, as /dev/stdin
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure in place of the
// raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

// The cases run under the suite name Files/CheckProcess, so the plain TESTs further down can use
// the name CheckProcess without sharing this fixture class.
class CheckProcess : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckProcess, ReportsAndEndsWithItsCode) {
  const CheckCase& c = GetParam();
  ProcessResult r = run_check(c.args, c.piped);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  for (const std::string& line : c.out)
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n--- in:\n" << r.out;
  if (c.err.empty())
    EXPECT_EQ(r.err, "");
  else
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, CheckProcess, testing::Values(
    CheckCase{"good", {"good.tap"}, 0,
              {"  Block at 0:10.6, header: PRG \"GAME\" $1001-$112D, loads",
               "    first  0:10.6-0:12.5 good",
               "    repeat 0:12.5-0:14.5 good, agrees with the first",
               "  \"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads",
               "  ROM loader: 1 file, good"}, ""},
    CheckCase{"bad", {"bad.tap"}, 1,
              {"  \"GAME\" $1001-$112D at 0:10.6: header good/good, data bad/bad -> does not load",
               "  ROM loader: 1 file, bad"}, ""},
    CheckCase{"c16_v2", {"c16.tap"}, 0,
              {"  \"PLUS4\" $1001-$10C9 at 0:07.8: header good/good, data good/good -> loads"}, ""},
    CheckCase{"c16_encoder_ends", {"c16_ends.tap"}, 0,
              {"    first  0:07.8-0:11.0 good (ends in a byte marker)",
               "  \"PLUS4\" $1001-$10C9 at 0:07.8: header good/good, data good/good -> loads",
               "  ROM loader: 1 file, good"}, ""},
    CheckCase{"ted_in_a_c64_file", {"ted_as_c64.tap"}, 0,
              {"  Pulses of a C16/Plus/4 tape in a file marked C64",
               "  \"PLUS4\" $1001-$10C9 at 0:07.0: header good/good, data good/good -> loads",
               "  ROM loader (C16): 1 file, good"}, ""},
    CheckCase{"short_boot_block", {"boot.tap"}, 0,
              {"  \"BOOT\" $0316-$05E9 at 0:10.6: header good/good, data good/good -> loads (short "
               "block: 646 of 723 bytes)"}, ""},
    CheckCase{"noise", {"noise.tap"}, 3,
              {"  No ROM-format block found: the ROM loader would load nothing from this file",
               "  ROM loader: no blocks found; Unknown, not checked: 0:20.7 (100%)"}, ""},
    CheckCase{"fill", {"fill.tap"}, 3,
              {"  ROM loader: no blocks found; Unknown, not checked: 0:07.8 (100%)"}, ""},
    CheckCase{"petscii_name", {"petscii.tap"}, 0,
              {"  Block at 0:10.6, header: PRG \"GAME{$5C}{$C1}{$1C}\" $1001-$101F, loads",
               "  \"GAME{$5C}{$C1}{$1C}\" $1001-$101F at 0:10.6: header good/good, data good/good "
               "-> loads"}, ""},
    CheckCase{"nothing_over_good", {"good.tap", "noise.tap"}, 3, {}, ""},
    CheckCase{"bad_over_nothing", {"noise.tap", "bad.tap", "fill.tap"}, 1, {}, ""},
    CheckCase{"unreadable_over_nothing", {"noise.tap", "junk.tap"}, 2, {}, "not a TAP file"},
    // Each turbo block a line under the file before it; the verdict by format.
    CheckCase{"turbo", {"turbo.tap"}, 0,
              {"  \"GAME BOOT\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
               "    Novaload \"GAME\" $0801-$0A59 at 0:20.3: checksum good",
               "    Novaload Special $4000-$4200 (2 pages) at 0:24.0: checksum good",
               "    Turbo Tape 64 header \"LEVEL 1\" $1000-$112C at 0:27.5: no checksum",
               "    Turbo Tape 64 data \"LEVEL 1\" $1000-$112C at 0:28.0: checksum good",
               "    Freeload $C000-$C0C8 at 0:29.4: checksum good",
               "    Visiload block 0 $0801-$08C9 at 0:31.1: no checksum",
               "    Visiload block 1 $4000-$4032 at 0:31.9: no checksum",
               "  ROM loader: 1 file, good; Novaload: 1 block, good; Novaload Special: 1 block, "
               "good; Turbo Tape 64: 1 good, 1 no checksum; Freeload: 1 block, good; Visiload: 2 "
               "blocks, no checksum"}, ""},
    CheckCase{"turbo_bad", {"turbo_bad.tap"}, 1,
              {"    Novaload \"GAME\" $0801-$0A59 at 0:20.3: checksum wrong",
               "  ROM loader: 1 file, good; Novaload: 1 block, bad; Novaload Special: 1 block, "
               "good; Turbo Tape 64: 1 good, 1 no checksum; Freeload: 1 block, good; Visiload: 2 "
               "blocks, no checksum"}, ""},
    // Turbo blocks without a boot: something found, so not exit code 3.
    CheckCase{"turbo_b_side", {"turbo_b_side.tap"}, 0,
              {"  Novaload \"GAME\" $0801-$0A59 at 0:01.2: checksum good",
               "  No ROM-format block found: the ROM loader would load nothing from this file"}, ""},
    // The header's length and the file's differ: what is there is read.
    CheckCase{"header_one_byte_short", {"long_by_one.tap"}, 0,
              {"  the header says 53320 data bytes, the file holds 53321",
               "  ROM loader: 1 file, good"}, ""},
    CheckCase{"cut_inside_the_data_pilot", {"cut.tap"}, 2,
              {"  the header says 53317 data bytes, the file holds 39987",
               "  Block at 0:10.6, header: PRG \"GAME\" $1001-$112D, loads",
               "  \"GAME\" $1001-$112D at 0:10.6: header good/good, data missing -> does not load"},
              ""},
    // Cut to half: inside the header's leader, before any block.
    CheckCase{"cut_to_half", {"half.tap"}, 2,
              {"  the header says 53317 data bytes, the file holds 26658"}, ""},
    // A plain file is read to its end; of a pipe, only what the header declares.
    CheckCase{"header_zero", {"header_zero.tap"}, 0,
              {"  the header says 0 data bytes, the file holds 53317",
               "  \"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads",
               "  ROM loader: 1 file, good"}, ""},
    CheckCase{"header_300_bytes_short", {"header_short.tap"}, 0,
              {"  the header says 53017 data bytes, the file holds 53317",
               "    repeat 0:19.9-0:22.9 good, agrees with the first",
               "  \"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads"}, ""},
    // Junk behind a right header's data: read, and no worse a verdict for it.
    CheckCase{"junk_behind_the_data", {"junk_behind.tap"}, 0,
              {"  the header says 53317 data bytes, the file holds 53322",
               "  ROM loader: 1 file, good"}, ""},
    CheckCase{"header_300_bytes_short_through_a_pipe", {"header_short.tap"}, 0,
              {"/dev/stdin: TAP version 1, C64 PAL, 53014 pulses, 0:22.8",
               "    repeat 0:19.9-0:22.8 bad: cut off, checksum wrong, differs from the first in 11 "
               "bytes"}, "", true},
    CheckCase{"header_zero_through_a_pipe", {"header_zero.tap"}, 3,
              {"/dev/stdin: TAP version 1, C64 PAL, 0 pulses, 0:00.0",
               "  ROM loader: no blocks found"}, "", true},
    CheckCase{"cut_inside_a_pulse", {"cut_pulse.tap"}, 2,
              {"  \"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads"},
              "cut_pulse.tap: cut inside a long pulse at data offset 53317"},
    CheckCase{"not_a_tap", {"junk.tap"}, 2, {}, "junk.tap: not a TAP file"},
    CheckCase{"missing", {"nothing-here.tap"}, 2, {}, "nothing-here.tap: cannot open"},
    CheckCase{"worst_counts", {"good.tap", "bad.tap", "junk.tap"}, 2,
              {"  ROM loader: 1 file, good", "  ROM loader: 1 file, bad"}, "not a TAP file"},
    CheckCase{"bad_over_good", {"good.tap", "bad.tap"}, 1, {}, ""},
    CheckCase{"no_file", {}, 64, {}, "dubrec-check: no TAP file given\nUsage: dubrec-check"},
    CheckCase{"unknown_option", {"--fast", "good.tap"}, 64, {}, "unknown option --fast"},
    CheckCase{"version", {"--version", "good.tap"}, 0, {"dubrec-check " DUBREC_VERSION}, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(CheckProcess, FirstLineNamesTheFileAndItsHeader) {
  ProcessResult r = run_check({"c16.tap"});
  // rfind with position 0 can match at the very start only, so this is a test for a prefix. The
  // version, the machine and the video standard come from the 2, 2, 0 the fixture was written
  // with.
  EXPECT_EQ(r.out.rfind(files().file("c16.tap") + ": TAP version 2, C16 PAL, ", 0), 0u) << r.out;
}

// The JSON of a run, read back by an independent parser running `script` on it.
ProcessResult read_json(const std::string& python, const ProcessResult& run,
                        const std::string& script) {
  ProcessOptions o;
  o.input = run.out;
  std::string program = "import json, sys\n";
  program += script;
  return run_process({python, "-c", program}, o);
}

TEST(CheckProcess, JsonIsWellFormedAndCarriesTheReport) {
  std::string python = find_program("python3");
  if (python.empty()) GTEST_SKIP() << "no python3 to read the JSON";
  ProcessResult r =
      run_check({"--json", "good.tap", "junk.tap", "noise.tap", "boot.tap", "petscii.tap"});
  EXPECT_EQ(r.exit_code, 2);
  ProcessResult parsed = read_json(
      python, r,
      "d = json.load(sys.stdin)\n"
      "t = d['tapes']\n"
      "f = t[0]['files'][0]\n"
      "print(d['exit_code'], t[0]['summary'], t[0]['good'], f['name'], f['start'], f['end'])\n"
      "print(t[0]['blocks'][1]['first']['size'], t[0]['classes']['short']['centre_units'])\n"
      "print('error' in t[1], t[1]['path'].endswith('junk.tap'))\n"
      "print(t[0]['verdict'], t[2]['verdict'], t[2]['good'], t[3]['files'][0]['short_block'])\n"
      "c = t[0]['blocks'][0]['first']\n"
      "print(c['end'], c['end_mark'], c['complete'], t[0]['platform_from_pulses'])\n"
      "p = t[4]['files'][0]\n"
      "print(p['name'], p['name_petscii_hex'][:14], t[4]['blocks'][0]['header']['name'])\n");
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err << r.out;
  EXPECT_EQ(parsed.out,
            "2 ROM loader: 1 file, good True GAME 4097 4397\n"
            "300 48.0\n"
            "True True\n"
            "loads nothing_found False True\n"
            "end_mark True True False\n"
            "GAME{$5C}{$C1}{$1C} 47414d455cc11c GAME{$5C}{$C1}{$1C}\n");
}

TEST(CheckProcess, JsonCarriesTheTurboBlocks) {
  std::string python = find_program("python3");
  if (python.empty()) GTEST_SKIP() << "no python3 to read the JSON";
  ProcessResult r = run_check({"--json", "turbo_bad.tap", "turbo_b_side.tap"});
  EXPECT_EQ(r.exit_code, 1);
  ProcessResult parsed = read_json(
      python, r,
      "t = json.load(sys.stdin)['tapes']\n"
      "b = t[0]['turbo']\n"
      "print(len(b), t[0]['verdict'], t[0]['summary_parts'][1], t[1]['verdict'])\n"
      "n = b[0]\n"
      "print(n['format'], n['name'], n['name_petscii_hex'], n['start'], n['end'], n['size'])\n"
      "print(n['checksum'], n['good'], n['bad'], n['file'], n['speed'], n['read_errors'])\n"
      "h = b[2]\n"
      "print(h['kind'], h['checksum'], h['good'], h['bad'], b[5]['number'], b[1]['pages'])\n"
      "print(t[1]['turbo'][0]['file'], n['seconds'] > n['pilot_seconds'])\n");
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err << r.out;
  EXPECT_EQ(parsed.out,
            "7 fails Novaload: 1 block, bad loads\n"
            "Novaload GAME 47414d45 2049 2649 600\n"
            "wrong False True 0 1.0 0\n"
            "header none False False 0 2\n"
            "None True\n");
}

// How much of each tape no check looked into, and the two lengths of its file.
TEST(CheckProcess, JsonSaysHowMuchIsUnknownAndBothLengths) {
  std::string python = find_program("python3");
  if (python.empty()) GTEST_SKIP() << "no python3 to read the JSON";
  ProcessResult r =
      run_check({"--json", "good.tap", "noise.tap", "long_by_one.tap", "header_zero.tap"});
  EXPECT_EQ(r.exit_code, 3);
  ProcessResult parsed = read_json(
      python, r,
      "for t in json.load(sys.stdin)['tapes']:\n"
      "  print(t['unchecked'], t['unknown_share'], round(t['unknown_seconds'] / t['seconds'], 2),\n"
      "        t['tap']['data_length'] - t['tap']['file_data_bytes'])\n");
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err << r.out;
  EXPECT_EQ(parsed.out,
            "False 0.0 0.0 0\n"
            "True 1.0 1.0 0\n"
            "False 0.0 0.0 -1\n"
            "False 0.0 0.0 -53317\n");
}

// After each recording: one line per file, the classes, the summary, then the key wait.
struct RecordingCase {
  const char* name;
  // These go to the simulator, such as the tape in its datasette; args below is the command line
  // of the recording program itself.
  std::vector<std::string> sim_args;
  std::vector<std::string> args;
  std::vector<std::string> out;
  const char* summary;
};
void PrintTo(const RecordingCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordingCheck : public testing::TestWithParam<RecordingCase> {};

TEST_P(RecordingCheck, FollowsThePulseCount) {
  const RecordingCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> sim_args;
  // The fixture tapes are played from the shared folder, while the recording goes into this test's
  // own one.
  for (const std::string& a : c.sim_args)
    sim_args.push_back(a.find(".tap") != std::string::npos ? files().file(a) : a);
  ProcessResult r = run_sim(dir, sim_args, c.args);
  // A recording that was made ends with 0 whatever the check thinks of it; the bad_tape case
  // relies on that.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The searches below start from this position, so a text printed before the pulse count cannot
  // satisfy them.
  size_t count = r.out.find("Pulses recorded = ");
  ASSERT_NE(count, std::string::npos) << r.out;
  for (const std::string& line : c.out)
    EXPECT_NE(r.out.find(line + "\n", count), std::string::npos) << line << "\n--- in:\n" << r.out;
  EXPECT_NE(r.out.find("\nClasses: short $", count), std::string::npos) << r.out;
  // The newline in front pins the whole summary line, and ends_with leaves no room for output
  // between it, the key prompt and the end.
  EXPECT_TRUE(r.out.ends_with(std::string("\n") + c.summary + "\nPress any key\n")) << r.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Recordings, RecordingCheck, testing::Values(
    RecordingCase{"demo", {}, {"demo"},
                  {"\"DUBREC DEMO\" $0801-$0826 at 0:10.6: header good/good, data good/good -> loads"},
                  "ROM loader: 1 file, good"},
    RecordingCase{"demo_v2", {}, {"-h", "demo"}, {}, "ROM loader: 1 file, good"},
    // The X cables store both edges; a version 1 file holds the full waves they join into.
    RecordingCase{"x1541_v1", {}, {"-x", "demo"},
                  {"\"DUBREC DEMO\" $0801-$0826 at 0:11.5: header good/good, data good/good -> loads"},
                  "ROM loader: 1 file, good"},
    RecordingCase{"bad_tape", {"--tape", "bad.tap"}, {"out"},
                  {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data bad/bad -> does not load"},
                  "ROM loader: 1 file, bad"},
    RecordingCase{"c16_v2", {"--tape", "c16.tap"}, {"-c16pal", "-h", "out"},
                  {"\"PLUS4\" $1001-$10C9 at 0:07.8: header good/good, data good/good -> loads"},
                  "ROM loader: 1 file, good"},
    // A C16 tape recorded with the C64's preset.
    RecordingCase{"c16_tape_as_c64", {"--tape", "c16.tap"}, {"out"},
                  {"\"PLUS4\" $1001-$10C9 at 0:07.8: header good/good, data good/good -> loads",
                   "Pulses of a C16/Plus/4 tape in a file marked C64"},
                  "ROM loader (C16): 1 file, good"},
    // Blind spots that made the header's first copy a byte longer (a byte marker set off
    // inside a byte): the repeat's good checksum decides, and the header stays one.
    RecordingCase{"stalls_seed_26", {"--stalls", "1:300", "--seed", "26"}, {"demo"},
                  {"\"DUBREC DEMO\" $0801-$0826 at 0:10.6: header bad/good, data good/good -> loads"},
                  "ROM loader: 1 file, good"},
    RecordingCase{"stalls_seed_56", {"--stalls", "1:300", "--seed", "56"}, {"demo"},
                  {"\"DUBREC DEMO\" $0801-$0826 at 0:10.6: header bad/good, data good/good -> loads"},
                  "ROM loader: 1 file, good"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A -h recording through each X cable starts with a low half, as the C64S interface's
// do: the check pairs its half waves from the first, and the file plays back through the
// simulated datasette into a recording that loads again, through the C64S interface in
// full waves and through the same cable in half waves.
class XCableHalfWaves : public testing::TestWithParam<const char*> {};

TEST_P(XCableHalfWaves, PairFromTheFirstAndPlayBack) {
  TempDir dir;
  const std::string cable = GetParam();
  // The later steps all read this file, so the test stops here if it was not made.
  ASSERT_EQ(run_sim(dir, {}, {cable, "-h", "first"}).exit_code, 0);
  // Called directly, as run_check would look in the shared fixture folder and does not map names
  // in upper case.
  ProcessResult checked = run_process({DUBREC_CHECK_BIN, dir.file("first.TAP")});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
  EXPECT_NE(checked.out.find("\n  Half waves joined in pairs from the first\n"), std::string::npos)
      << checked.out;
  TapReadResult first = read_tap_file(dir.file("first.TAP"));
  ASSERT_TRUE(first.tap) << first.error;
  // 255 units, 2040 cycles, is the most that one TAP data byte can hold. A first wave above that
  // must include the lead-in.
  EXPECT_GT(first.tap->pulses[0], 255u * 8) << "the lead-in, joined with the first low half";

  // One argument means a recording through the default interface in full waves; three mean the
  // same cable again with -h. The size tells the two apart below.
  for (const std::vector<std::string>& again :
       {std::vector<std::string>{"again"}, std::vector<std::string>{cable, "-h", "again"}}) {
    SCOPED_TRACE(again.size() == 1 ? "C64S interface, full waves" : cable + " -h");
    ProcessResult r = run_sim(dir, {"--tape", dir.file("first.TAP")}, again);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"DUBREC DEMO\" $0801-$0826 at "), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nROM loader: 1 file, good\nPress any key\n")) << r.out;
    ProcessResult c = run_process({DUBREC_CHECK_BIN, "--json", dir.file("again.TAP")});
    EXPECT_EQ(c.exit_code, 0) << c.out;
    // Pairing matters for half waves only, so the full-wave pass is not asked about it.
    if (again.size() > 1) {
      EXPECT_NE(c.out.find("\"half_wave_pairing\":\"first\""), std::string::npos) << c.out;
    }
    // Both passes record under the same name. Removing the file makes sure that the second pass is
    // judged by its own recording.
    std::remove(dir.file("again.TAP").c_str());
  }
}

// GoogleTest allows only letters, digits and underscores in a test name, so the leading dash is
// skipped: "-xe" becomes "xe".
INSTANTIATE_TEST_SUITE_P(Cables, XCableHalfWaves, testing::Values("-x", "-xe", "-xa"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
}  // namespace dubrec::test
