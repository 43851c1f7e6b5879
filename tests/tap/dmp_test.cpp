// The raw file: written from a capture, read back (ours and files made by hand from the
// format's rules), converted into TAP values again, and every kind of bad file refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/interval.h"
#include "base/units.h"
#include "support/process.h"
#include "synth_capture.h"
#include "tap/convert.h"
#include "tap/dmp_format.h"
#include "tap/dmp_reader.h"
#include "tap/dmp_to_tap.h"
#include "tap/dmp_writer.h"
#include "tap/tape_file.h"

namespace dubrec::test {
namespace {

DmpFile read_back(const std::string& path) {
  DmpReadResult r = read_dmp_file(path);
  EXPECT_TRUE(r.dmp) << r.error;
  return r.dmp ? *r.dmp : DmpFile{};
}

// A DMP file from its header fields and raw sample bytes.
std::vector<uint8_t> dmp_bytes(uint8_t version, uint8_t machine, uint8_t video, uint8_t bits,
                               uint32_t rate, const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> b(kDmpSignature, kDmpSignature + kDmpSignatureSize);
  b.insert(b.end(), {version, machine, video, bits, uint8_t(rate), uint8_t(rate >> 8),
                     uint8_t(rate >> 16), uint8_t(rate >> 24)});
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

std::vector<uint8_t> le16(const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> b;
  for (uint16_t s : samples) {
    b.push_back(uint8_t(s));
    b.push_back(uint8_t(s >> 8));
  }
  return b;
}

TEST(DmpCounts, EveryTickCountComesBackExactlyFromTwoMegahertz) {
  for (uint64_t ticks = 1; ticks <= 3 * uint64_t(kTimerTurn); ++ticks)
    ASSERT_EQ(dmp_counts_to_ticks(dmp_ticks_to_counts(ticks), kDmpWrittenRate), ticks) << ticks;
  // And for the longest captures: 2^26 entries of a full turn each.
  const uint64_t longest = (uint64_t(1) << 26) * kTimerTurn;
  for (uint64_t ticks = longest - 1000; ticks <= longest; ++ticks)
    ASSERT_EQ(dmp_counts_to_ticks(dmp_ticks_to_counts(ticks), kDmpWrittenRate), ticks) << ticks;
}

struct CaptureCase {
  const char* name;
  EntryLayout layout;
  int32_t version;
  LongPulseRule rule;
  uint32_t freq;
  bool half_waves;  // what the raw file says
};

class DmpOfCapture : public testing::TestWithParam<CaptureCase> {};

// Our raw file of a capture with silences of up to 40 turns, converted with the recording's
// options, against the recording's own TAP values: every pulse shorter than a turn exact,
// the X cables' full waves exact throughout, and a silence summed turn by turn within one
// unit (where in its turn a silence began, the file does not hold).
TEST_P(DmpOfCapture, ConvertsBackToTheRecordingsTapValues) {
  const CaptureCase& c = GetParam();
  std::vector<uint8_t> capture = realistic_capture(300000, 7, 40);
  int32_t intervals = int32_t(capture.size() / 2) - 2;
  TempDir dir;
  std::string path = dir.file("t.DMP");
  ASSERT_TRUE(write_dmp_file(std::fopen(path.c_str(), "wb"), capture.data(), intervals, c.layout,
                             c.version, 2, 1));
  DmpFile dmp = read_back(path);
  EXPECT_EQ(dmp.version, 1);
  EXPECT_EQ(dmp.platform, 2);
  EXPECT_EQ(dmp.video, 1);
  EXPECT_EQ(dmp.bits, 16);
  EXPECT_EQ(dmp.rate, 2000000u);
  EXPECT_EQ(dmp.half_waves, c.half_waves);

  // Each pulse in ticks, as the conversion at the timer's own rate gives them (every TAP
  // value the length in ticks), then in counts.
  std::vector<TapItem> ticks =
      convert_to_items(capture.data(), intervals, kTimerHz, c.layout, c.version);
  ASSERT_EQ(dmp.counts.size(), ticks.size());
  for (size_t i = 0; i < ticks.size(); ++i)
    ASSERT_EQ(dmp.counts[i], dmp_ticks_to_counts(uint64_t(ticks[i].value))) << "pulse " << i;

  std::vector<TapItem> tap =
      convert_to_items(capture.data(), intervals, c.freq, c.layout, c.version);
  std::vector<int64_t> back = dmp_tap_values(dmp, c.freq, c.version, c.rule);
  ASSERT_EQ(back.size(), tap.size());
  size_t silences = 0, apart = 0;
  for (size_t i = 0; i < tap.size(); ++i) {
    bool silence = tap[i].value > tap_value(c.freq, kGapTicks);
    silences += silence;
    if (!silence || c.rule == LongPulseRule::kWhole) {
      ASSERT_EQ(back[i], tap[i].value) << "pulse " << i;
    } else {
      ASSERT_NEAR(double(back[i]), double(tap[i].value), 1.0) << "pulse " << i;
      apart += back[i] != tap[i].value;
    }
  }
  EXPECT_GT(silences, 2u) << "the capture should hold silences";
  if (c.rule == LongPulseRule::kByTurns) {
    EXPECT_LT(apart, silences);
  }
}

constexpr EntryLayout kFalls{};
constexpr EntryLayout kEveryChange{true, true, true};

INSTANTIATE_TEST_SUITE_P(
    Layouts, DmpOfCapture,
    testing::Values(
        CaptureCase{"c64s_v1_c64pal", kFalls, 1, LongPulseRule::kByTurns, 123156, false},
        CaptureCase{"c64s_v0_c16ntsc", kFalls, 0, LongPulseRule::kByTurns, 111860, false},
        CaptureCase{"every_change_halfwaves_vicpal", kEveryChange, 2, LongPulseRule::kByTurns,
                    138551, true},
        CaptureCase{"x_cable_v1_c64ntsc", kEveryChange, 1, LongPulseRule::kWhole, 127841, false},
        CaptureCase{"x_cable_v0_c64pal", kEveryChange, 0, LongPulseRule::kWhole, 123156, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The rule of the analyser that turns DMP files into TAP files, as its public source states
// it: each 16-bit sample on its own to cycles of the machine, cycles = (s * a + b) / c with
// the fraction a / c near clock / 2 MHz, then to units, (cycles + 4) / 8, at least 1; an
// all-ones sample adds its units to the pulse that the next sample closes.
struct AnalyserRule {
  const char* name;
  uint32_t freq;  // our preset's
  uint64_t a, b, c;
};

class DmpForTheAnalyser : public testing::TestWithParam<AnalyserRule> {};

std::vector<int64_t> analyser_values(const DmpFile& dmp, const AnalyserRule& r) {
  std::vector<int64_t> values;
  int64_t pending = 0;
  auto units_of = [&](uint64_t s) {
    int64_t u = int64_t(((s * r.a + r.b) / r.c + 4) / 8);
    return u == 0 ? 1 : u;
  };
  for (uint64_t counts : dmp.counts) {
    for (; counts >= 0xFFFF; counts -= 0xFFFF)
      pending += units_of(0xFFFF);
    values.push_back(pending + units_of(counts));
    pending = 0;
  }
  return values;
}

// Every pulse shorter than one sample's reach (32.8 ms) comes out within one unit of ours; a
// longer one is summed piece by piece by both programs, pieces of different lengths, each
// rounded: within one unit per piece.
TEST_P(DmpForTheAnalyser, GivesATapWithinOneUnitOfOurs) {
  const AnalyserRule& rule = GetParam();
  std::vector<uint8_t> capture = realistic_capture(200000, 11, 20);
  int32_t intervals = int32_t(capture.size() / 2) - 2;
  TempDir dir;
  std::string path = dir.file("a.DMP");
  ASSERT_TRUE(
      write_dmp_file(std::fopen(path.c_str(), "wb"), capture.data(), intervals, kFalls, 1, 0, 0));
  DmpFile dmp = read_back(path);
  std::vector<TapItem> ours = convert_to_items(capture.data(), intervals, rule.freq);
  std::vector<int64_t> theirs = analyser_values(dmp, rule);
  ASSERT_EQ(theirs.size(), ours.size());
  size_t chained = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    double pieces = double(dmp.counts[i] / 0xFFFF);
    chained += pieces > 0;
    ASSERT_LE(std::abs(double(theirs[i] - ours[i].value)), 1.0 + pieces) << "pulse " << i;
  }
  EXPECT_GT(chained, 2u);
}

INSTANTIATE_TEST_SUITE_P(Presets, DmpForTheAnalyser,
                         testing::Values(AnalyserRule{"c64pal", 123156, 30789, 31250, 62500},
                                         AnalyserRule{"c64ntsc", 127841, 15980, 15625, 31250},
                                         AnalyserRule{"vicpal", 138551, 17319, 15625, 31250},
                                         AnalyserRule{"c16pal", 110840, 27710, 31250, 62500},
                                         AnalyserRule{"c16ntsc", 111860, 27965, 31250, 62500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A silence at the end of a capture ends at a wrap marker, so its parts are known: exact.
TEST(DmpOfCapture, SilenceAtTheEndConvertsExactly) {
  for (uint64_t first_gap = 0; first_gap < 256; first_gap += 17) {
    CaptureSynth synth;
    synth.pulse(465);
    synth.pulse(600 + first_gap);
    synth.pulse(5 * 65536);  // becomes the silence: the capture stops after its markers
    std::vector<uint8_t> capture = synth.finish();
    int32_t intervals = int32_t(capture.size() / 2) - 3;  // up to the last marker
    TempDir dir;
    std::string path = dir.file("end.DMP");
    ASSERT_TRUE(
        write_dmp_file(std::fopen(path.c_str(), "wb"), capture.data(), intervals, kFalls, 1, 0, 0));
    std::vector<TapItem> tap = convert_to_items(capture.data(), intervals, 123156);
    std::vector<int64_t> back = dmp_tap_values(read_back(path), 123156, 1, LongPulseRule::kByTurns);
    ASSERT_EQ(back.size(), tap.size());
    EXPECT_EQ(back.back(), tap.back().value) << first_gap;
  }
}

// A merged silence keeps only its value: the length written for it must give it back.
TEST(DmpOfMerge, ASilenceKnownByItsValueComesBackToIt) {
  for (uint32_t freq : {123156u, 110840u, 138551u})
    for (int64_t value = 1; value < 200000; value += 997)
      ASSERT_EQ(
          tap_value_of_ticks(ticks_of_value_by_turns(value, freq), freq, LongPulseRule::kByTurns),
          value)
          << freq << " " << value;
}

// Each turn of a silence is rounded on its own, so one more turn adds a turn's value, up to
// the longest silence a file may hold (some days).
TEST(DmpOfMerge, ASilenceGrowsByATurnsValueWithEachTurn) {
  for (uint32_t freq : {123156u, 110840u})
    for (uint64_t ticks :
         {uint64_t(kGapTicks) + 1, uint64_t(100000), uint64_t(5) * 65536 + 7, kDmpMaxTicks - 65536})
      EXPECT_EQ(tap_value_of_ticks(ticks + 65536, freq, LongPulseRule::kByTurns),
                tap_value_of_ticks(ticks, freq, LongPulseRule::kByTurns) +
                    tap_value_of_ticks(65536, freq, LongPulseRule::kByTurns))
          << freq << " " << ticks;
}

TEST(DmpWriter, ChainsALongPulseAndClosesAWholeChainWithZero) {
  TempDir dir;
  std::string path = dir.file("chain.DMP");
  DmpWriter w(std::fopen(path.c_str(), "wb"));
  w.write_header(0, 0, false);
  w.write_pulse(800);
  w.write_pulse(2 * 65535 + 1234);
  w.write_pulse(65535);
  ASSERT_TRUE(w.finish());
  std::string bytes = read_file(path);
  std::vector<uint8_t> want =
      dmp_bytes(1, 0, 0, 16, 2000000, le16({800, 0xFFFF, 0xFFFF, 1234, 0xFFFF, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), want);
}

TEST(DmpWriter, AFailedWriteIsReported) {
  EXPECT_FALSE(write_dmp_lengths(std::fopen("/dev/full", "wb"), std::vector<double>(100000, 48.0),
                                 123156, false, 0, 0));
}

struct ForeignCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool half_waves;
  std::vector<uint64_t> counts;
  std::vector<uint64_t> cycles;  // at the clock of the header's machine
};

class ForeignDmp : public testing::TestWithParam<ForeignCase> {};

// Files another dumper could have written, made from the format's rules. The cycles are the
// counts times the machine's clock over the rate, to the nearest.
TEST_P(ForeignDmp, ReadsAsTheFormatSays) {
  const ForeignCase& c = GetParam();
  TempDir dir;
  std::string path = dir.file("foreign.dmp");
  write_file(path, std::string(c.bytes.begin(), c.bytes.end()));
  DmpFile dmp = read_back(path);
  EXPECT_EQ(dmp.half_waves, c.half_waves);
  EXPECT_EQ(dmp.counts, c.counts);
  TapReadResult tape = read_tape_file(path);
  ASSERT_TRUE(tape.tap) << tape.error;
  EXPECT_EQ(tape.tap->pulses, c.cycles);
  EXPECT_EQ(tape.tap->half_wave(), c.half_waves);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignDmp,
    testing::Values(
        // C64 PAL, 985248 Hz: 800 counts at 2 MHz are 394.1 cycles; the chain 65535 * 2 +
        // 1234 = 132304 counts, 65176.3 cycles.
        ForeignCase{"v0_16bit_2mhz_with_a_chain",
                    dmp_bytes(0, 0, 0, 16, 2000000, le16({800, 0xFFFF, 0xFFFF, 1234, 500})),
                    false,
                    {800, 132304, 500},
                    {394, 65176, 246}},
        // VIC-20 NTSC, 1022727 Hz, half waves: 400 counts are 204.5454 cycles.
        ForeignCase{"v1_half_waves_vic_ntsc",
                    dmp_bytes(1, 0x21, 1, 16, 2000000, le16({400, 400, 600, 600})),
                    true,
                    {400, 400, 600, 600},
                    {205, 205, 307, 307}},
        // C16 PAL, 886724 Hz, at the PC timer's own rate in 24-bit samples: 1000 ticks are
        // 743.16 cycles; an all-ones 24-bit sample chains as 0xFFFF does in 16.
        ForeignCase{
            "v1_24bit_at_the_timer_rate",
            dmp_bytes(1, 2, 0, 24, 1193182, {0xE8, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}),
            false,
            {1000, 16777216},
            {743, 12468140}},
        // 8-bit samples at 1 MHz, C64 NTSC, 1022727 Hz.
        ForeignCase{"v1_8bit_1mhz",
                    dmp_bytes(1, 0, 1, 8, 1000000, {100, 0xFF, 10, 200}),
                    false,
                    {100, 265, 200},
                    {102, 271, 205}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* says;
};

class BadDmp : public testing::TestWithParam<BadCase> {};

TEST_P(BadDmp, IsRefusedWithALineThatNamesTheFileAndTheFault) {
  const BadCase& c = GetParam();
  DmpReadResult r = parse_dmp(c.bytes, "bad.dmp");
  EXPECT_FALSE(r.dmp);
  EXPECT_EQ(r.error.rfind("bad.dmp: ", 0), 0u) << r.error;
  EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
}

std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t size) {
  b.resize(size);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadDmp,
    testing::Values(
        BadCase{"short_header", cut(dmp_bytes(1, 0, 0, 16, 2000000, {}), 17),
                "the DMP header is cut short (17 of 20 bytes)"},
        BadCase{"wrong_signature",
                [] {
                  std::vector<uint8_t> b = dmp_bytes(1, 0, 0, 16, 2000000, le16({500}));
                  b[0] = 'C';
                  return b;
                }(),
                "no DMP file"},
        BadCase{"version_above_one", dmp_bytes(2, 0, 0, 16, 2000000, le16({500})),
                "DMP version 2 is unknown"},
        BadCase{"sample_size_zero", dmp_bytes(1, 0, 0, 0, 2000000, le16({500})),
                "DMP samples of 0 bits cannot be read"},
        BadCase{"sample_size_twelve", dmp_bytes(1, 0, 0, 12, 2000000, le16({500})),
                "DMP samples of 12 bits cannot be read"},
        BadCase{"rate_zero", dmp_bytes(1, 0, 0, 16, 0, le16({500})), "counter rate of 0 Hz"},
        BadCase{"cut_inside_a_chain", dmp_bytes(1, 0, 0, 16, 2000000, le16({500, 0xFFFF, 0xFFFF})),
                "ends inside a long pulse"},
        BadCase{"cut_inside_a_sample", cut(dmp_bytes(1, 0, 0, 16, 2000000, le16({500, 600})), 23),
                "ends inside a sample"},
        BadCase{"unknown_machine", dmp_bytes(1, 3, 0, 16, 2000000, le16({500})),
                "DMP machine 3 is unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
