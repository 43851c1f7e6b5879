// The tape check on tapes made by the rules of the ROM formats: what it finds for every
// platform and wave form, and for each kind of fault.
#include "check/tape_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "check/fixture_tapes.h"
#include "check/report_text.h"

namespace dubrec::test {
namespace {

const std::vector<uint8_t> kProgram = fixture_bytes(300, 1);

FixtureTape c64_tape() {
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.program("GAME", 0x1001, kProgram);
  return b.tape();
}

// The C64's lengths in cycles are the same on NTSC; this datasette runs 4 % fast.
FixtureTape c64_ntsc_fast() {
  CbmTapeBuilder b(kC64RomWaves.played_at(1.04), kTapClockHz[0][1], 0, 1);
  b.program("GAME", 0x1001, kProgram);
  return b.tape();
}

FixtureTape vic20_tape() {
  CbmTapeBuilder b(kVic20RomWaves, kTapClockHz[1][0], 1);
  b.program("GAME", 0x1001, kProgram);
  return b.tape();
}

FixtureTape c16_tape() {
  TedTapeBuilder b;
  b.program("GAME", 0x1001, kProgram);
  return b.tape();
}

FixtureTape c16_encoder_ends() {
  TedTapeBuilder b(0, TedEnd::marker);
  b.program("GAME", 0x1001, kProgram);
  return b.tape();
}

FixtureTape c16_without_end_marks() {
  TedTapeBuilder b(0, TedEnd::none);
  b.program("GAME", 0x1001, kProgram);
  return b.tape();
}

// The data block is shorter than the header says: the TED ROM reads on into the trailer.
FixtureTape c16_short_data() {
  TedTapeBuilder b;
  b.block(rom_header_block(kTypeProgram, 0x1001, 0x1001 + 320, "GAME"));
  b.block(kProgram);
  return b.tape();
}

// A Plus/4 tape in a version 1 file whose header says C64, as public test tapes come.
FixtureTape ted_marked_c64() {
  FixtureTape t = as_full_waves(c16_tape());
  t.platform = 0;
  t.clock_hz = kTapClockHz[0][0];
  return t;
}

FixtureTape c64_marked_c16() {
  FixtureTape t = c64_tape();
  t.platform = 2;
  t.clock_hz = kTapClockHz[2][0];
  return t;
}

// A loader's boot block: 646 bytes where its header says $0316-$05E9 (723).
const std::vector<uint8_t> kBootBlock = fixture_bytes(646, 9);

FixtureTape short_boot_block() {
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.block(kHeaderPilot, rom_header_block(kTypeProgram, 0x0316, 0x05E9, "BOOT"));
  b.pause(kMotorPauseSeconds);
  b.block(kDataPilot, kBootBlock);
  return b.tape();
}

FixtureTape short_boot_block_bad_checksum() {
  FixtureTape t = short_boot_block();
  for (size_t copy : {2, 3})
    for (int bit : {0, 8})
      t.swap_bit(copy, 9 + 100, bit);
  return t;
}

// A C64 tape as half waves whose first entry is the second half of a wave: the pairing
// that the file's first entry suggests is the wrong one.
FixtureTape c64_halves_late_start() {
  FixtureTape t = c64_tape();
  std::vector<uint64_t> halves{t.pulses[0] / 2};
  for (size_t i = 1; i < t.pulses.size(); ++i) {
    halves.push_back(t.pulses[i] / 2);
    halves.push_back(t.pulses[i] - t.pulses[i] / 2);
  }
  t.pulses = halves;
  t.half_waves = true;
  return t;
}

// The same for a C16 tape: a first half wave of its own, the dipoles' halves after it.
FixtureTape c16_halves_late_start() {
  FixtureTape t = c16_tape();
  t.pulses.insert(t.pulses.begin(), 5000);
  for (size_t& s : t.copy_starts)
    ++s;
  return t;
}

// Both edges stored, but given as full waves (an X-cable recording in a version 1 file).
FixtureTape c64_halves_as_full_waves() {
  FixtureTape t = c64_halves_late_start();
  t.half_waves = false;
  return t;
}

// A data bit and the check bit flipped in both data copies: every byte frames, the
// checksums fail.
FixtureTape bad_checksums() {
  FixtureTape t = c64_tape();
  for (size_t copy : {2, 3})
    for (int bit : {0, 8})
      t.swap_bit(copy, 9 + 100, bit);
  return t;
}

// A parity error in the first data copy: the ROM takes that byte from the repeat.
FixtureTape mended_from_repeat() {
  FixtureTape t = c64_tape();
  t.swap_bit(2, 9 + 100, 3);
  return t;
}

// The tape ends in the middle of the first data copy.
FixtureTape cut_in_data() {
  FixtureTape t = c64_tape();
  t.pulses.resize(t.wave_index(2, 150, 7));
  return t;
}

// The repeat holds other bytes than the first copy, each with a right checksum.
FixtureTape repeat_differs() {
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.block(kHeaderPilot, rom_header_block(kTypeProgram, 0x1001, 0x1001 + 300, "GAME"));
  std::vector<uint8_t> other = kProgram;
  other[7] ^= 0x55;
  other[8] ^= 0x01;
  b.pause(kMotorPauseSeconds);
  b.block(kDataPilot, kProgram, other);
  return b.tape();
}

FixtureTape two_files_one_bad() {
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.program("ONE", 0x0801, kProgram);
  b.pause(1);
  b.program("TWO", 0x0801, fixture_bytes(100, 2));
  FixtureTape t = b.tape();
  t.swap_bit(6, 9 + 20, 2);  // parity errors in both copies of TWO's data
  t.swap_bit(7, 9 + 20, 2);
  return t;
}

struct TapeCase {
  const char* name;
  FixtureTape (*make)();
  std::vector<std::string> file_lines;
  const char* summary;
  std::vector<std::string> notes = {};  // after the class figures
};
void PrintTo(const TapeCase& c, std::ostream* os) {
  *os << c.name;
}

class TapeCheck : public testing::TestWithParam<TapeCase> {};

TEST_P(TapeCheck, FindsTheFilesAndJudgesThem) {
  const TapeCase& c = GetParam();
  FixtureTape tape = c.make();
  TapeReport r = check_tape(tape.train());
  std::vector<std::string> lines = short_report(r);
  ASSERT_GT(lines.size(), r.files.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(r.files.size())),
            c.file_lines);
  EXPECT_EQ(lines[r.files.size()].rfind("Classes: ", 0), 0u) << lines[r.files.size()];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + long(r.files.size()) + 1, lines.end()),
            c.notes);
  EXPECT_EQ(summary_line(r), c.summary);
  EXPECT_LE(summary_line(r).size(), kSummaryWidth);
  EXPECT_TRUE(r.unknown.empty());
}

// The header's pilot: 27136 short waves, at 10.6 s for the C64 (384 cycles at 985248 Hz),
// 9.8 s for the fast NTSC deck (369 cycles at 1022727 Hz), 8.4 s for the VIC-20 (344 at
// 1108405); 16382 dipoles of 424 cycles at 886724 Hz for the C16, 7.8 s.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Tapes, TapeCheck, testing::Values(
    TapeCase{"c64_pal", c64_tape,
             {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"c64_ntsc_fast", c64_ntsc_fast,
             {"\"GAME\" $1001-$112D at 0:09.8: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"vic20", vic20_tape,
             {"\"GAME\" $1001-$112D at 0:08.4: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"c16_v2", c16_tape,
             {"\"GAME\" $1001-$112D at 0:07.8: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    // Only the second pairing reads: the file starts with a high half, and a C64 file so
    // made is at fault. A TED dipole's halves are alike, and such a file is not judged.
    TapeCase{"c64_halves_late_start", c64_halves_late_start,
             {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads, half "
              "waves out of step"},
             "Half waves out of step: first is high",
             {"Warning: the half waves only read when paired from the second on: the file starts "
              "with a high half, and emulators, which pair them from the first, will not load "
              "it."}},
    TapeCase{"c16_halves_late_start", c16_halves_late_start,
             {"\"GAME\" $1001-$112D at 0:07.8: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"halves_in_full_wave_file", c64_halves_as_full_waves,
             {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads as half "
              "waves"},
             "Half waves in a full-wave file: use -h",
             {"Warning: these are half waves (both edges stored) in a file whose version says "
              "full waves: emulators will not load it. Record with -h (version 2)."}},
    // The TED ROM reads each block by its count: whatever follows the checksum is no part
    // of it.
    TapeCase{"c16_encoder_ends", c16_encoder_ends,
             {"\"GAME\" $1001-$112D at 0:07.8: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"c16_without_end_marks", c16_without_end_marks,
             {"\"GAME\" $1001-$112D at 0:07.8: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"c16_short_data", c16_short_data,
             {"\"GAME\" $1001-$1141 at 0:07.8: header good/good, data bad/bad (300 of 320 "
              "bytes) -> does not load"},
             "ROM loader: 1 file, bad"},
    // The header's platform finds nothing; the pulses say whose tape it is.
    TapeCase{"ted_marked_c64", ted_marked_c64,
             {"\"GAME\" $1001-$112D at 0:07.0: header good/good, data good/good -> loads"},
             "ROM loader (C16): 1 file, good",
             {"Pulses of a C16/Plus/4 tape in a file marked C64"}},
    TapeCase{"c64_marked_c16", c64_marked_c16,
             {"\"GAME\" $1001-$112D at 0:11.8: header good/good, data good/good -> loads"},
             "ROM loader (C64): 1 file, good",
             {"Pulses of a C64 tape in a file marked C16/Plus/4"}},
    // A short block whose checksum holds loads on a C64; one whose checksum fails does not.
    TapeCase{"short_boot_block", short_boot_block,
             {"\"BOOT\" $0316-$05E9 at 0:10.6: header good/good, data good/good -> loads (short "
              "block: 646 of 723 bytes)"},
             "ROM loader: 1 file, good"},
    TapeCase{"short_boot_block_bad_checksum", short_boot_block_bad_checksum,
             {"\"BOOT\" $0316-$05E9 at 0:10.6: header good/good, data bad/bad (646 of 723 "
              "bytes) -> does not load"},
             "ROM loader: 1 file, bad"},
    TapeCase{"bad_checksums", bad_checksums,
             {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data bad/bad -> does not load"},
             "ROM loader: 1 file, bad"},
    TapeCase{"mended_from_repeat", mended_from_repeat,
             {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data bad/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"cut_in_data", cut_in_data,
             {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data bad/missing (141 of 300 "
              "bytes) -> does not load"},
             "ROM loader: 1 file, bad"},
    TapeCase{"repeat_differs", repeat_differs,
             {"\"GAME\" $1001-$112D at 0:10.6: header good/good, data good/good -> loads"},
             "ROM loader: 1 file, good"},
    TapeCase{"two_files_one_bad", two_files_one_bad,
             {"\"ONE\" $0801-$092D at 0:10.6: header good/good, data good/good -> loads",
              "\"TWO\" $0801-$0865 at 0:34.5: header good/good, data bad/bad -> does not load"},
             "ROM loader: 1 of 2 files bad"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TapeCheckDetails, CopiesArePairedAndCompared) {
  TapeReport r = check_tape(repeat_differs().train());
  ASSERT_EQ(r.blocks.size(), 2u);
  const RomBlock& data = r.blocks[1];
  ASSERT_TRUE(data.first && data.repeat);
  EXPECT_EQ(data.first->kind, CopyKind::first);
  EXPECT_EQ(data.repeat->kind, CopyKind::repeat);
  EXPECT_FALSE(data.repeat_agrees);
  EXPECT_EQ(data.differing_bytes, 2u);
  EXPECT_EQ(data.payload, kProgram) << "the ROM loads the first copy";
  EXPECT_TRUE(r.blocks[0].repeat_agrees);
  EXPECT_EQ(r.blocks[0].kind, BlockKind::header);
  EXPECT_EQ(data.kind, BlockKind::data);
}

uint64_t cycles_before(const FixtureTape& t, size_t index) {
  uint64_t c = 0;
  for (size_t i = 0; i < index; ++i)
    c += t.pulses[i];
  return c;
}

TEST(TapeCheckDetails, AWaveOfNoClassIsAReadErrorAtItsTime) {
  FixtureTape t = c64_tape();
  size_t byte = 9 + 100;
  t.pulses[t.wave_index(2, byte, 5)] = 0x90 * 8;  // far beyond the long waves
  TapeReport r = check_tape(t.train());
  ASSERT_EQ(r.blocks.size(), 2u);
  const RomCopy& first = *r.blocks[1].first;
  EXPECT_EQ(first.read_errors, 1u);
  EXPECT_EQ(first.bad_bytes, 1u);
  EXPECT_EQ(first.bad_positions, std::vector<uint32_t>{100});
  EXPECT_EQ(first.first_error_cycles, cycles_before(t, t.wave_index(2, byte, 0)));
  EXPECT_FALSE(first.good());
  EXPECT_TRUE(r.blocks[1].repeat->good());
  EXPECT_TRUE(r.blocks[1].loads) << "the byte is taken from the repeat";
  EXPECT_EQ(r.blocks[1].payload, kProgram);
}

// A blind spot that sets off a byte marker inside a byte gives a copy one byte more. The ROM
// reads a header to its fixed length, and the copy whose checksum holds decides: the longer
// copy does not turn the header into data.
struct LongerCopyCase {
  const char* name;
  // Per header copy (0 first, 1 repeat): the byte (countdown included) whose waves are put in
  // once more right after `after`, or none; and whether a wave of the copy fits no class.
  struct Damage {
    std::optional<size_t> copy_of, after;
    bool misfit = false;
  };
  Damage first, repeat;
  const char* summary;
  size_t bad_files;
};
void PrintTo(const LongerCopyCase& c, std::ostream* os) {
  *os << c.name;
}

class LongerHeaderCopy : public testing::TestWithParam<LongerCopyCase> {};

TEST_P(LongerHeaderCopy, StaysTheHeader) {
  const LongerCopyCase& c = GetParam();
  FixtureTape t = c64_tape();
  // The repeat first: its waves come after the first copy's, whose indices stay as they are.
  for (size_t copy : {1u, 0u}) {
    const LongerCopyCase::Damage& d = copy == 0 ? c.first : c.repeat;
    if (d.misfit) t.pulses[t.wave_index(copy, 9 + 50, 5)] = 0x90 * 8;
    if (!d.copy_of) continue;
    size_t from = t.wave_index(copy, *d.copy_of, 0);
    std::vector<uint64_t> byte(t.pulses.begin() + long(from), t.pulses.begin() + long(from + 20));
    t.pulses.insert(t.pulses.begin() + long(t.wave_index(copy, *d.after + 1, 0)), byte.begin(),
                    byte.end());
  }
  TapeReport r = check_tape(t.train());
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].kind, BlockKind::header);
  EXPECT_EQ(r.blocks[1].kind, BlockKind::data);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].kind, RomFileEntry::Kind::program);
  EXPECT_EQ(display_name(r.files[0].name), "GAME");
  EXPECT_EQ(r.bad_files(), c.bad_files);
  EXPECT_EQ(summary_line(r), c.summary);
}

using Damage = LongerCopyCase::Damage;
INSTANTIATE_TEST_SUITE_P(
    Copies, LongerHeaderCopy,
    testing::Values(LongerCopyCase{"first_copy_a_byte_longer_inside",
                                   Damage{9 + 100, 9 + 100, true}, Damage{},
                                   "ROM loader: 1 file, good", 0},
                    LongerCopyCase{"both_copies_a_byte_longer_after_the_checksum",
                                   Damage{9 + 5, 9 + 192, false}, Damage{9 + 5, 9 + 192, false},
                                   "ROM loader: 1 file, good", 0},
                    LongerCopyCase{"both_copies_a_byte_longer_inside",
                                   Damage{9 + 100, 9 + 100, true}, Damage{9 + 120, 9 + 120, true},
                                   "ROM loader: 1 file, bad", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Turbo-like waves of two lengths between two ROM files.
TEST(TapeCheckDetails, UnknownStretchIsListedWithItsPeaks) {
  CbmTapeBuilder one(kC64RomWaves, kTapClockHz[0][0], 0);
  one.program("ONE", 0x0801, kProgram);
  one.pause(0.5);
  FixtureTape t = one.tape();
  uint64_t turbo_start = cycles_before(t, t.pulses.size());
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i)
    t.pulses.push_back(rng() % 2 ? 0x1A * 8 : 0x28 * 8);
  uint64_t turbo_end = cycles_before(t, t.pulses.size());
  t.pulses.push_back(uint64_t(0.5 * t.clock_hz));
  CbmTapeBuilder two(kC64RomWaves, kTapClockHz[0][0], 0);
  two.program("TWO", 0x0801, kProgram);
  const std::vector<uint64_t>& more = two.tape().pulses;
  t.pulses.insert(t.pulses.end(), more.begin(), more.end());

  TapeReport r = check_tape(t.train());
  EXPECT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.bad_files(), 0u);
  ASSERT_EQ(r.unknown.size(), 1u);
  const UnknownStretch& u = r.unknown[0];
  EXPECT_EQ(u.waves, 5000u);
  EXPECT_EQ(u.start_cycles, turbo_start);
  EXPECT_EQ(u.end_cycles, turbo_end);
  ASSERT_EQ(u.peaks.size(), 2u);
  EXPECT_NEAR(u.peaks[0].units, 0x1A, 0.01);
  EXPECT_NEAR(u.peaks[1].units, 0x28, 0.01);
  EXPECT_NEAR(u.peaks[0].share, 0.5, 0.03);
  EXPECT_NEAR(u.peaks[0].share + u.peaks[1].share, 1.0, 1e-9);
}

// A deck 7 % slow, and every wave off by a random amount (to whole TAP units, as a file
// holds them): the classes follow the tape.
TEST(TapeCheckDetails, ClassFiguresFollowASlowJitteryTape) {
  CbmTapeBuilder b(kC64RomWaves.played_at(0.93), kTapClockHz[0][0], 0);
  b.program("GAME", 0x1001, kProgram);
  FixtureTape t = b.tape();
  std::mt19937 rng(3);
  std::normal_distribution<double> jitter(0, 12);
  for (uint64_t& p : t.pulses)
    if (p < 2000) p = 8 * uint64_t((double(p) + jitter(rng)) / 8 + 0.5);
  TapeReport r = check_tape(t.train());
  EXPECT_EQ(summary_line(r), "ROM loader: 1 file, good");
  ASSERT_TRUE(r.classes_from_blocks);
  const double design[3] = {0x30 * 8, 0x42 * 8, 0x56 * 8};
  for (size_t c = 0; c < 3; ++c) {
    SCOPED_TRACE("class " + std::to_string(c));
    EXPECT_NEAR(r.classes[c].centre_cycles, design[c] / 0.93, 1.5);
    EXPECT_NEAR(r.classes[c].spread_cycles, 12, 1.0);
  }
  EXPECT_GT(r.classes[0].count, 2 * r.classes[1].count / 3) << "the pilots are short waves";
}

// A leader that blind spots broke (two waves merged into one, or a few of no class among
// its short ones) is still the leader, not an unknown stretch; noise before it is not.
struct LeaderCase {
  const char* name;
  std::vector<uint64_t> gap;  // waves in place of two short ones, every 997 waves
  size_t unknown;             // unknown stretches left
};
void PrintTo(const LeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class BrokenLeader : public testing::TestWithParam<LeaderCase> {};

TEST_P(BrokenLeader, IsStillTheLeader) {
  const LeaderCase& c = GetParam();
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.program("GAME", 0x1001, kProgram);
  FixtureTape t = b.tape();
  std::vector<uint64_t> pulses;
  for (size_t i = 0; i < t.copy_starts[0] - 200; ++i) {
    if (i % 997 == 500) {
      pulses.insert(pulses.end(), c.gap.begin(), c.gap.end());
      ++i;
    } else {
      pulses.push_back(t.pulses[i]);
    }
  }
  pulses.insert(pulses.end(), t.pulses.begin() + long(t.copy_starts[0] - 200), t.pulses.end());
  TapeReport r = check_tape({pulses, kTapClockHz[0][0], 0, false});
  EXPECT_EQ(r.bad_files(), 0u);
  EXPECT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.unknown.size(), c.unknown) << testing::PrintToString(full_report(r));
}

INSTANTIATE_TEST_SUITE_P(
    Leaders, BrokenLeader,
    testing::Values(LeaderCase{"two_waves_merged", {0x60 * 8}, 0},
                    LeaderCase{"three_waves_of_no_class", {0x90 * 8, 0x12 * 8, 0x90 * 8}, 0},
                    // The PC looked away for 3 ms: one wave longer than a TAP byte holds.
                    LeaderCase{"a_look_away_of_3_ms", {2900}, 0},
                    // Two of them, five waves apart: too few between them for a piece.
                    LeaderCase{"two_look_aways_close_together",
                               {2400, 0x30 * 8, 0x30 * 8, 0x30 * 8, 0x30 * 8, 0x30 * 8, 2300},
                               0},
                    // The motor stopped: a leader ends at a silence, so each of the 27 pieces
                    // before one of the fixture's 27 silences stays unknown.
                    LeaderCase{"a_pause", {50000}, 27},
                    // Too much between the pieces for a leader: the part before it stays unknown.
                    LeaderCase{"a_burst_of_noise",
                               {0x90 * 8, 0x12 * 8, 0x90 * 8, 0x70 * 8, 0x12 * 8, 0x60 * 8},
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

struct TedEndCase {
  const char* name;
  TedEnd written;
  CopyEnd noted;
};
void PrintTo(const TedEndCase& c, std::ostream* os) {
  *os << c.name;
}

class TedCopies : public testing::TestWithParam<TedEndCase> {};

// Every copy holds what the ROM reads, and no more: a header of 192 bytes, the program's
// 300, each with its checksum; the end form is noted, not judged.
TEST_P(TedCopies, EndWhereTheRomStopsReading) {
  TedTapeBuilder b(0, GetParam().written);
  b.program("GAME", 0x1001, kProgram);
  TapeReport r = check_tape(b.tape().train());
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].kind, BlockKind::header);
  EXPECT_EQ(r.blocks[1].payload, kProgram);
  for (const RomBlock& block : r.blocks) {
    for (const std::optional<RomCopy>* c : {&block.first, &block.repeat}) {
      ASSERT_TRUE(c->has_value());
      EXPECT_TRUE((*c)->good());
      EXPECT_EQ((*c)->bad_bytes, 0u);
      EXPECT_EQ((*c)->read_errors, 0u);
      EXPECT_EQ((*c)->end, GetParam().noted);
    }
  }
  std::vector<std::string> lines = full_report(r);
  const char* note = GetParam().noted == CopyEnd::marker ? " (ends in a byte marker)"
                     : GetParam().noted == CopyEnd::none ? " (no end mark)"
                                                         : "";
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), std::string("  first  0:07.8-0:11.0 good") + note),
      lines.end())
      << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Ends, TedCopies,
                         testing::Values(TedEndCase{"rom", TedEnd::rom, CopyEnd::end_mark},
                                         TedEndCase{"marker", TedEnd::marker, CopyEnd::marker},
                                         TedEndCase{"none", TedEnd::none, CopyEnd::none}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TapeCheckDetails, TapeWithoutBlocksSaysSoWithItsPeaks) {
  std::vector<uint64_t> waves;
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i)
    waves.push_back(rng() % 3 == 0 ? 0x40 * 8 : 0x30 * 8);
  TapeReport r = check_tape({waves, kTapClockHz[0][0], 0, false});
  EXPECT_TRUE(r.files.empty());
  EXPECT_FALSE(r.classes_from_blocks);
  EXPECT_EQ(r.verdict(), TapeVerdict::nothing_found);
  EXPECT_FALSE(r.platform_from_pulses()) << "no other platform finds anything either";
  EXPECT_EQ(summary_line(r), "ROM loader: no blocks found; Unknown, not checked: 0:01.3 (100%)");
  std::vector<std::string> lines = short_report(r);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("No ROM-format blocks; short $30 (48.0 +-0.0 units", 0), 0u) << lines[0];
  EXPECT_NEAR(double(r.classes[0].count), 2000, 100);
  ASSERT_EQ(r.unknown.size(), 1u);
  EXPECT_EQ(r.unknown[0].waves, 3000u);
}

TEST(TapeCheckDetails, NothingAtAllIsNoBlocks) {
  TapeReport r = check_tape({{}, kTapClockHz[0][0], 0, false});
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_EQ(r.waves, 0u);
  EXPECT_EQ(r.verdict(), TapeVerdict::nothing_found);
  EXPECT_EQ(summary_line(r), "ROM loader: no blocks found");
  std::vector<std::string> lines = full_report(r);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "No ROM-format block found: the ROM loader would load nothing from this file");
}

TEST(TapeCheckDetails, SaysWhichPairingOfTheHalfWavesItUsed) {
  struct Case {
    FixtureTape tape;
    int pairing;
    bool fault;
    const char* line;
  };
  const char* const kFirst = "Half waves joined in pairs from the first";
  const char* const kSecond = "Half waves joined in pairs from the second; the first stands alone";
  for (const Case& c :
       {Case{c16_tape(), 0, false, kFirst}, Case{c64_halves_late_start(), 1, true, kSecond},
        Case{c16_halves_late_start(), 1, false, kSecond}}) {
    TapeReport r = check_tape(c.tape.train());
    EXPECT_EQ(r.pairing, c.pairing);
    EXPECT_EQ(r.pairing_fault(), c.fault);
    EXPECT_EQ(r.verdict(), c.fault ? TapeVerdict::fails : TapeVerdict::loads);
    std::vector<std::string> lines = full_report(r);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
        << testing::PrintToString(lines);
  }
  // Full waves are not paired at all.
  std::vector<std::string> lines = full_report(check_tape(c64_tape().train()));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Half waves", 0) == 0; }),
            0);
}

TEST(TapeCheckDetails, VerdictFollowsTheFiles) {
  EXPECT_EQ(check_tape(c64_tape().train()).verdict(), TapeVerdict::loads);
  EXPECT_EQ(check_tape(bad_checksums().train()).verdict(), TapeVerdict::fails);
  EXPECT_EQ(check_tape(c64_halves_as_full_waves().train()).verdict(), TapeVerdict::fails)
      << "the file is at fault, though its blocks load";
  EXPECT_EQ(check_tape(ted_marked_c64().train()).verdict(), TapeVerdict::loads)
      << "the machine does not read the header";
}

}  // namespace
}  // namespace dubrec::test

namespace dubrec::test {
namespace {

struct NameCase {
  const char* name;
  std::vector<uint8_t> petscii;  // padded with spaces to 16
  const char* shown;
};
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class FileName : public testing::TestWithParam<NameCase> {};

TEST_P(FileName, ShowsAsciiAsItIsAndEveryOtherByteInHex) {
  std::array<uint8_t, kFileNameSize> name;
  name.fill(' ');
  std::copy(GetParam().petscii.begin(), GetParam().petscii.end(), name.begin());
  EXPECT_EQ(display_name(name), GetParam().shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Petscii, FileName, testing::Values(
    NameCase{"plain", {'G', 'A', 'M', 'E', ' ', '2'}, "GAME 2"},
    NameCase{"signs", {'[', '1', '/', '2', ']', '!', '"', '@', '?'}, "[1/2]!\"@?"},
    // The pound sign, arrows, shifted letters (graphics), colour and control codes.
    NameCase{"no_ascii_form", {'A', 0x5C, 0x5E, 0x5F, 0xC1, 0x61, 0x1C, 0x93, 0x00},
             "A{$5C}{$5E}{$5F}{$C1}{$61}{$1C}{$93}{$00}"},
    NameCase{"shifted_space_kept", {'A', 0xA0, 0xA0}, "A{$A0}{$A0}"},
    NameCase{"all_padding", {}, ""},
    NameCase{"sixteen", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'},
             "0123456789ABCDEF"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace dubrec::test
