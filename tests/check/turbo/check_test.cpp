// The tape check of game tapes: a ROM boot, then turbo blocks. Each block is a line under
// the file before it, the verdict counts them by format, and a bad one fails the tape.
#include <gtest/gtest.h>

#include <random>

#include "check/fixture_tapes.h"
#include "check/report_text.h"
#include "check/tape_check.h"
#include "check/turbo/fixtures.h"
#include "check/turbo/fixtures/anirog.h"
#include "check/turbo/fixtures/power_load.h"
#include "check/turbo/game.h"

namespace dubrec::test {
namespace {

const std::vector<uint8_t> kData = fixture_bytes(600, 1);
const std::vector<uint8_t> kPages = fixture_bytes(3 * 256, 2);

// The ROM boot: a header and a small data block, as a turbo game starts.
std::vector<uint64_t> boot(const char* name, bool pause_after = true) {
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.program(name, 0x0801, fixture_bytes(100, 3));
  if (pause_after) b.pause(0.5);
  return b.tape().pulses;
}

std::vector<uint64_t> then(std::vector<uint64_t> tape, TurboWriter& w) {
  tape.insert(tape.end(), w.pulses().begin(), w.pulses().end());
  return tape;
}

std::vector<uint64_t> novaload_game() {
  TurboWriter w(0x24, 0x56, false);
  novaload_file(w, "GAME", 0x0801, kData);
  novaload_special(w, 0x40, kPages);
  return then(boot("NOVA BOOT"), w);
}

std::vector<uint64_t> novaload_bad_second() {
  TurboWriter w(0x24, 0x56, false);
  novaload_file(w, "GAME", 0x0801, kData);
  size_t at = novaload_file(w, "LEVEL 2", 0x2000, kData);
  uint64_t& p = w.pulses()[at + 5];
  p = p == 0x24 * 8 ? 0x56 * 8 : 0x24 * 8;
  return then(boot("NOVA BOOT"), w);
}

// A B side: no boot, two blocks and a pause between them.
std::vector<uint64_t> freeload_b_side() {
  TurboWriter w(0x24, 0x42, true);
  w.pause(0.2);
  freeload_block(w, 0xC000, kData);
  w.pause(0.3);
  freeload_block(w, 0x2000, fixture_bytes(50, 5));
  w.pause(0.2);
  return w.pulses();
}

// The pilot right after the boot's trailer, with no pause.
std::vector<uint64_t> ocean_game() {
  TurboWriter w(0x24, 0x56, false);
  ocean_file(w, true, 0x08, kPages);
  w.pause(0.2);
  return then(boot("OCEAN", false), w);
}

std::vector<uint64_t> turbo_tape_game() {
  TurboWriter w(0x1A, 0x28, true);
  turbo_tape_file(w, "TT GAME", 0x0801, kData);
  w.pause(0.2);
  return then(boot("TT BOOT"), w);
}

// Turbo Tape's pulses, pilot and countdown, and a flag that is Turbo Tape's ID of a header.
std::vector<uint64_t> anirog_game() {
  TurboWriter w(0x1A, 0x28, true);
  anirog_block(w, 0x0801, kData);
  w.pause(0.2);
  return then(boot("ANIROG BOOT"), w);
}

// A data block whose addresses only its loader knows.
std::vector<uint64_t> headerless_game() {
  TurboWriter w(0x1A, 0x28, true);
  turbo_tape_headerless(w, kData);
  return then(boot("HEWSON BOOT"), w);
}

// Between the boot and a Freeload block, waves of two lengths that no format reads.
std::vector<uint64_t> unknown_then_freeload() {
  TurboWriter w(0x24, 0x42, true);
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i)
    w.bit(rng() % 2);
  w.pause(0.3);
  freeload_block(w, 0xC000, kData);
  w.pause(0.2);
  return then(boot("FREE BOOT"), w);
}

// Power Load's addresses are in its loader, the ROM program at $CE47.
std::vector<uint64_t> power_load_game() {
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.program("POWER", 0xCE47, power_load_loader(0x0801, uint16_t(0x0801 + kData.size())));
  b.pause(0.5);
  TurboWriter w(0x1C, 0x29, true);
  power_load_block(w, kData, fixture_bytes(30, 4));
  w.pause(0.2);
  return then(b.tape().pulses, w);
}

struct GameCase {
  const char* name;
  std::vector<uint64_t> (*make)();
  std::vector<std::string> lines;  // the short report but for the classes and notes
  const char* summary;
  TapeVerdict verdict;
  size_t unknown = 0;  // stretches that stay unknown
};
void PrintTo(const GameCase& c, std::ostream* os) {
  *os << c.name;
}

class GameTapes : public testing::TestWithParam<GameCase> {};

TEST_P(GameTapes, TurboBlocksAreLinesUnderTheirFile) {
  const GameCase& c = GetParam();
  TapeReport r = check_tape({c.make(), kTapClockHz[0][0], 0, false});
  std::vector<std::string> lines = short_report(r);
  std::erase_if(lines, [](const std::string& l) {
    return l.starts_with("Classes: ") || l.starts_with("No ROM-format blocks; ");
  });
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(summary_line(r), c.summary);
  for (const std::string& part : summary_parts(r))
    EXPECT_LE(part.size(), kSummaryWidth) << part;
  EXPECT_EQ(r.verdict(), c.verdict);
  EXPECT_EQ(r.unknown.size(), c.unknown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Games, GameTapes, testing::Values(
    GameCase{"novaload", novaload_game,
             {"\"NOVA BOOT\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
              "  Novaload \"GAME\" $0801-$0A59 at 0:20.3: checksum good",
              "  Novaload Special $4000-$4300 (3 pages) at 0:24.0: checksum good"},
             "ROM loader: 1 file, good; Novaload: 1 block, good; Novaload Special: 1 block, good",
             TapeVerdict::loads},
    GameCase{"novaload_bad_second", novaload_bad_second,
             {"\"NOVA BOOT\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
              "  Novaload \"GAME\" $0801-$0A59 at 0:20.3: checksum good",
              "  Novaload \"LEVEL 2\" $2000-$2258 at 0:24.0: checksum wrong"},
             "ROM loader: 1 file, good; Novaload: 1 of 2 blocks bad", TapeVerdict::fails},
    GameCase{"freeload_b_side", freeload_b_side,
             {"Freeload $C000-$C258 at 0:00.5: checksum good",
              "Freeload $2000-$2032 at 0:03.2: checksum good"},
             "ROM loader: no blocks found; Freeload: 2 blocks, all good", TapeVerdict::loads},
    GameCase{"ocean_without_pause", ocean_game,
             {"\"OCEAN\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
              "  Ocean/Imagine $0800-$0B00 (3 pages) at 0:20.3: no checksum"},
             "ROM loader: 1 file, good; Ocean/Imagine: 1 block, no checksum", TapeVerdict::loads},
    GameCase{"turbo_tape", turbo_tape_game,
             {"\"TT BOOT\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
              "  Turbo Tape 64 header \"TT GAME\" $0801-$0A59 at 0:20.2: no checksum",
              "  Turbo Tape 64 data \"TT GAME\" $0801-$0A59 at 0:20.7: checksum good"},
             "ROM loader: 1 file, good; Turbo Tape 64: 1 good, 1 no checksum", TapeVerdict::loads},
    GameCase{"anirog", anirog_game,
             {"\"ANIROG BOOT\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
              "  Anirog $0801-$0A59 at 0:20.1: no checksum"},
             "ROM loader: 1 file, good; Anirog: 1 block, no checksum", TapeVerdict::loads},
    GameCase{"turbo_tape_headerless", headerless_game,
             {"\"HEWSON BOOT\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
              "  Turbo Tape 64 data (600 bytes) at 0:20.1: checksum good"},
             "ROM loader: 1 file, good; Turbo Tape 64: 1 block, good", TapeVerdict::loads},
    GameCase{"unknown_stays", unknown_then_freeload,
             {"\"FREE BOOT\" $0801-$0865 at 0:10.6: header good/good, data good/good -> loads",
              "  Freeload $C000-$C258 at 0:22.3: checksum good"},
             "ROM loader: 1 file, good; Freeload: 1 block, good; Unknown, not checked: 0:02.1 (8%)",
             TapeVerdict::loads, 1},
    GameCase{"power_load", power_load_game,
             {"\"POWER\" $CE47-$CF09 at 0:10.6: header good/good, data good/good -> loads",
              "  Power Load $0801-$0A59 at 0:23.4: checksum good"},
             "ROM loader: 1 file, good; Power Load: 1 block, good", TapeVerdict::loads}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Turbo Tape on the C16 after its ROM boot: in a version 2 file, in version 1, and in a file
// marked C64 sampled with the C64's clock. The platform comes from the pulses, for the boot
// as for the turbo blocks.
struct C16Case {
  const char* name;
  C16Form form;
  std::vector<std::string> lines;
  const char* summary;
};
void PrintTo(const C16Case& c, std::ostream* os) {
  *os << c.name;
}

class C16TurboTape : public testing::TestWithParam<C16Case> {};

TEST_P(C16TurboTape, ReadsAfterItsBoot) {
  const C16Case& c = GetParam();
  TapeReport r = check_tape(c16_turbo_game(c.form, kData).train());
  std::vector<std::string> lines = short_report(r);
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("Classes: "); });
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(summary_line(r), c.summary);
  EXPECT_EQ(r.verdict(), TapeVerdict::loads);
  EXPECT_TRUE(r.unknown.empty()) << testing::PrintToString(full_report(r));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, C16TurboTape, testing::Values(
    C16Case{"c16_v2", C16Form::half_waves,
            {"\"C16 BOOT\" $1001-$1117 at 0:07.8: header good/good, data good/good -> loads",
             "  Turbo Tape C16 header \"C16 GAME\" $1001-$1259 at 0:33.6: no checksum",
             "  Turbo Tape C16 data \"C16 GAME\" $1001-$1259 at 0:34.2: checksum good"},
            "ROM loader: 1 file, good; Turbo Tape C16: 1 good, 1 no checksum"},
    C16Case{"c16_v2_turbo_out_of_step", C16Form::half_waves_out_of_step,
            {"\"C16 BOOT\" $1001-$1117 at 0:07.8: header good/good, data good/good -> loads",
             "  Turbo Tape C16 header \"C16 GAME\" $1001-$1259 at 0:33.7: no checksum",
             "  Turbo Tape C16 data \"C16 GAME\" $1001-$1259 at 0:34.3: checksum good"},
            "ROM loader: 1 file, good; Turbo Tape C16: 1 good, 1 no checksum"},
    C16Case{"c16_v1", C16Form::full_waves,
            {"\"C16 BOOT\" $1001-$1117 at 0:07.8: header good/good, data good/good -> loads",
             "  Turbo Tape C16 header \"C16 GAME\" $1001-$1259 at 0:33.5: no checksum",
             "  Turbo Tape C16 data \"C16 GAME\" $1001-$1259 at 0:34.1: checksum good"},
            "ROM loader: 1 file, good; Turbo Tape C16: 1 good, 1 no checksum"},
    C16Case{"marked_c64", C16Form::c64_clock,
            {"\"C16 BOOT\" $1001-$1117 at 0:07.8: header good/good, data good/good -> loads",
             "  Turbo Tape C16 header \"C16 GAME\" $1001-$1259 at 0:33.5: no checksum",
             "  Turbo Tape C16 data \"C16 GAME\" $1001-$1259 at 0:34.1: checksum good",
             "Pulses of a C16/Plus/4 tape in a file marked C64"},
            "ROM loader (C16): 1 file, good; Turbo Tape C16: 1 good, 1 no checksum"},
    // The same numbers as the C64's Turbo Tape, but the ROM boot's lengths say they are TED
    // ticks: the blocks are the C16's.
    C16Case{"ted_ticks_marked_c64", C16Form::ted_ticks_marked_c64,
            {"\"C16 BOOT\" $1001-$1117 at 0:07.0: header good/good, data good/good -> loads",
             "  Turbo Tape C16 header \"C16 GAME\" $1001-$1259 at 0:30.2: no checksum",
             "  Turbo Tape C16 data \"C16 GAME\" $1001-$1259 at 0:30.7: checksum good",
             "Pulses of a C16/Plus/4 tape in a file marked C64"},
            "ROM loader (C16): 1 file, good; Turbo Tape C16: 1 good, 1 no checksum"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The VIC-20's Turbo Tape after its ROM boot, in a VIC-20 file: VIA cycles of 210 and 341.
TEST(Vic20TurboTape, ReadsAfterItsBoot) {
  CbmTapeBuilder boot(kVic20RomWaves, kTapClockHz[1][0], 1);
  boot.program("VIC BOOT", 0x032C, fixture_bytes(16, 3));
  FixtureTape t = boot.tape();
  TurboWriter tt(0x1A, 0x2B, true);
  tt.pause(0.3);
  turbo_tape_file(tt, "VIC GAME", 0x1201, kData);
  tt.pause(0.3);
  t.pulses.insert(t.pulses.end(), tt.pulses().begin(), tt.pulses().end());
  TapeReport r = check_tape(t.train());
  EXPECT_EQ(summary_line(r), "ROM loader: 1 file, good; Turbo Tape VIC-20: 1 good, 1 unchecked");
  EXPECT_EQ(r.verdict(), TapeVerdict::loads);
  EXPECT_TRUE(r.unknown.empty()) << testing::PrintToString(full_report(r));
}

}  // namespace
}  // namespace dubrec::test
