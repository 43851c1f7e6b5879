#include "tap/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/interval.h"
#include "tap/synth_capture.h"

namespace dubrec {
namespace {

using Kind = TapItem::Kind;
constexpr TapItem B(int64_t v) {
  return {Kind::kPulseByte, v};
}
constexpr TapItem L(int64_t v) {
  return {Kind::kLongPulse, v};
}

constexpr uint32_t kC64Pal = 123156;

std::string describe(const std::vector<TapItem>& items) {
  std::string s = "[";
  char cell[40];
  for (const TapItem& item : items) {
    std::snprintf(cell, sizeof cell, "%s%s %lld", s.size() > 1 ? ", " : "",
                  item.kind == Kind::kPulseByte ? "byte" : "long", (long long)item.value);
    s += cell;
  }
  return s + "]";
}

std::string describe_entries(const std::vector<uint16_t>& entries) {
  std::string s;
  char cell[8];
  for (uint16_t e : entries) {
    std::snprintf(cell, sizeof cell, " %04X", e);
    s += cell;
  }
  return s;
}

// Converts a capture of `entries` (the last one being the final entry) as the run does, with
// pulse count N - 2. The final entry is left out of the buffer altogether, so that a read of
// it is a read past the buffer, which the sanitizer build reports.
std::vector<TapItem> convert_capture(const std::vector<uint16_t>& entries, uint32_t freq) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    bytes.push_back(uint8_t(entries[i]));
    bytes.push_back(uint8_t(entries[i] >> 8));
  }
  int32_t pulse_count = int32_t(entries.size()) - 2;
  return convert_to_items(bytes.data(), pulse_count, freq);
}

// A capture of one pulse of `ticks` (1..65536) between the start reference and a final entry.
std::vector<uint16_t> one_pulse(uint32_t ticks) {
  return {0x8000, uint16_t(0x8000 - ticks), 0x1234};
}

struct ConversionCase {
  const char* name;
  std::vector<uint16_t> entries;
  std::vector<TapItem> items;
  uint32_t freq = kC64Pal;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, EmitsItems) {
  const ConversionCase& c = GetParam();
  std::vector<TapItem> items = convert_capture(c.entries, c.freq);
  EXPECT_EQ(items, c.items) << "entries:" << describe_entries(c.entries) << "\nfrequency " << c.freq
                            << "\nexpected " << describe(c.items) << "\nactual   "
                            << describe(items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Conversion,
    testing::Values(
        ConversionCase{"WorkedExample",
                       {0x8000, 0x7E2F, 0x7EFF, 0x7EFF, 0x7000, 0x6E2F, 0x6000},
                       {B(0x30), L(13903), B(0x30)}},
        ConversionCase{"ThreeEntriesOnePulse", {0x8000, 0x7E2F, 0x7E2F}, {B(0x30)}},
        ConversionCase{"ThreeEntriesOneLongPulse", {0x8000, 0x7000, 0x6000}, {L(423)}},
        ConversionCase{"TwoEntriesNothing", {0x8000, 0x7E2F}, {}},
        ConversionCase{"EqualEntriesFullTurn", {0x1234, 0x1234, 0x1233}, {L(6764)}},
        ConversionCase{"OneTickRaisedToOne", {0x1235, 0x1234, 0x1000}, {B(1)}},
        ConversionCase{"WrapAcrossZero", {0x0005, 0xFFF0, 0xFF00}, {B(2)}},
        ConversionCase{"LargestPulseByte", one_pulse(2475), {B(0xFF)}},
        ConversionCase{"SmallestLongPulse", one_pulse(2476), {L(256)}},
        // 65279 ticks: a long pulse of its own, the next pulse a byte.
        ConversionCase{"JustBelowGapTicks", {0x8000, 0x8101, 0x7F30, 0x7000}, {L(6738), B(0x30)}},
        // 65280 ticks: part of a gap, so the next pulse closes it.
        ConversionCase{"GapTicks", {0x8000, 0x8100, 0x7F2F, 0x7000}, {L(6786)}},
        ConversionCase{
            "GapEndsInShortPulse", {0x8000, 0x7E2F, 0x7EFF, 0x7E80, 0x7000}, {B(0x30), L(6756)}},
        ConversionCase{
            "EndsInSilence", {0x8000, 0x7E2F, 0x7EFF, 0x7EFF, 0x7E00}, {B(0x30), L(13507)}},
        ConversionCase{
            "LongAfterLongWithoutMarker", {0x8000, 0x7000, 0x6000, 0x5000}, {L(423), L(423)}},
        ConversionCase{"GapEndsInLongPulse",
                       {0x8000, 0x7E2F, 0x7EFF, 0x7000, 0x6000, 0x5000},
                       {B(0x30), L(6743 + 396), L(423)}},
        // The final entry would add a full turn to the gap if it were read.
        ConversionCase{"FinalEntryNeverRead", {0x8000, 0x7E2F, 0x7EFF, 0x7EFF}, {B(0x30), L(6743)}},
        ConversionCase{"VicPalFullTurn", one_pulse(65536), {L(7610)}, 138551},
        // At a low enough frequency even a full turn is a pulse byte, not part of a gap.
        ConversionCase{"LowFrequencyFullTurnIsAByte", {0x1234, 0x1234, 0x1000}, {B(55)}, 1000},
        ConversionCase{"ZeroFrequencyGivesOnes", {0x1234, 0x1234, 0x1000, 0}, {B(1), B(1)}, 0},
        ConversionCase{"HighestFrequencyOneTickIsLong",
                       {0x8000, 0x7FFF, 0x7FFE, 0},
                       {L(3600), L(3600)},
                       0xFFFFFFFF}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// Captures of every change (the X cables), joined into full waves.
struct FullWaveCase {
  const char* name;
  std::vector<uint16_t> entries;  // the last one is the final entry
  bool high_before_first;
  std::vector<uint32_t> wave_ticks;  // the pulses expected, in ticks
  int32_t version = 1;
};

void PrintTo(const FullWaveCase& c, std::ostream* os) {
  *os << c.name;
}

class FullWaves : public testing::TestWithParam<FullWaveCase> {};

TEST_P(FullWaves, RunFromFallToFall) {
  const FullWaveCase& c = GetParam();
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < c.entries.size(); ++i) {
    bytes.push_back(uint8_t(c.entries[i]));
    bytes.push_back(uint8_t(c.entries[i] >> 8));
  }
  int32_t pulse_count = int32_t(c.entries.size()) - 2;
  EntryLayout layout{true, c.high_before_first, true};
  std::vector<TapItem> items =
      convert_to_items(bytes.data(), pulse_count, kC64Pal, layout, c.version);
  std::vector<TapItem> want;
  for (uint32_t ticks : c.wave_ticks) {
    int64_t v = tap_value(kC64Pal, ticks);
    want.push_back(v > 255 ? L(v) : B(v));
  }
  EXPECT_EQ(items, want) << "entries:" << describe_entries(c.entries) << "\nexpected "
                         << describe(want) << "\nactual   " << describe(items);
  EXPECT_EQ(tap_pulse_total(bytes.data(), pulse_count, kC64Pal, layout, c.version),
            int32_t(want.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullWaves,
    testing::Values(
        // Fall, rise, fall, rise, fall: two waves of 200 + 265 ticks.
        FullWaveCase{
            "FirstChangeFalls", {0x8000, 0x7F38, 0x7E2F, 0x7D67, 0x7C5E, 0x1234}, true, {465, 465}},
        // A first rise: its high half goes into the first whole wave.
        FullWaveCase{"FirstChangeRises",
                     {0x8000, 0x7EF7, 0x7E2F, 0x7D26, 0x7C5E, 0x7B55, 0x1234},
                     false,
                     {265 + 465, 465}},
        FullWaveCase{"LowHalfAtTheEndJoinsTheLastWave",
                     {0x8000, 0x7F38, 0x7E2F, 0x7D67, 0x1234},
                     true,
                     {465 + 200}},
        FullWaveCase{"LessThanAWaveIsStillAPulse", {0x8000, 0x7F38, 0x1234}, true, {200}},
        // Markers of band 0 before the first change, as the X loops store them.
        FullWaveCase{"SilenceAtTheStartIsAPulseOfItsOwn",
                     {0x00FF, 0x00FF, 0xFD17, 0xFC4F, 0xFB46, 0x1234},
                     true,
                     {65536 + 1000, 465}},
        FullWaveCase{"SilenceAtTheEndIsAPulseOfItsOwn",
                     {0x8000, 0x7F38, 0x7E2F, 0x7EFF, 0x7EFF, 0x1234},
                     true,
                     {465, 65328 + 65536}},
        FullWaveCase{"SilenceInsideAWave",
                     {0x8000, 0x80FF, 0x809B, 0x7F6F, 0x7EA7, 0x7D9E, 0x1234},
                     true,
                     {65281 + 100 + 300, 465}},
        FullWaveCase{
            "VersionTwoKeepsTheHalves", {0x8000, 0x7F38, 0x7E2F, 0x1234}, true, {200, 265}, 2}),
    [](const testing::TestParamInfo<FullWaveCase>& info) { return info.param.name; });

// Version 2 files of every change (the X cables) start with a low half. Each pulse expected
// is given by the ticks of its intervals: a joined pulse is the sum of their TAP values.
struct LowHalfFirstCase {
  const char* name;
  std::vector<uint16_t> entries;  // the last one is the final entry
  bool high_before_first;
  std::vector<std::vector<uint32_t>> pulses;
  bool joined;                  // the first two pulses are one
  bool first_is_change = true;  // false: the C64S interface's start reference
};

void PrintTo(const LowHalfFirstCase& c, std::ostream* os) {
  *os << c.name;
}

class LowHalfFirst : public testing::TestWithParam<LowHalfFirstCase> {};

TEST_P(LowHalfFirst, VersionTwoStartsWithALowHalf) {
  const LowHalfFirstCase& c = GetParam();
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < c.entries.size(); ++i) {
    bytes.push_back(uint8_t(c.entries[i]));
    bytes.push_back(uint8_t(c.entries[i] >> 8));
  }
  int32_t pulse_count = int32_t(c.entries.size()) - 2;
  EntryLayout layout{true, c.high_before_first, c.first_is_change};
  std::vector<TapItem> items = convert_to_items(bytes.data(), pulse_count, kC64Pal, layout, 2);
  std::vector<TapItem> want;
  size_t intervals = 0;
  for (const std::vector<uint32_t>& pulse : c.pulses) {
    int64_t v = 0;
    for (uint32_t ticks : pulse)
      v += std::max<int64_t>(1, tap_value(kC64Pal, ticks));
    want.push_back(v > 255 ? L(v) : B(v));
    intervals += pulse.size();
  }
  ASSERT_EQ(intervals, size_t(pulse_count)) << "the case covers every interval";
  EXPECT_EQ(items, want) << "entries:" << describe_entries(c.entries) << "\nexpected "
                         << describe(want) << "\nactual   " << describe(items);
  EXPECT_EQ(tap_pulse_total(bytes.data(), pulse_count, kC64Pal, layout, 2),
            pulse_count - (c.joined ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowHalfFirst,
    testing::Values(
        // Markers of band 0 while the line is high, then fall, rise, fall, rise: the high
        // stretch is a silent wave of its own, cut at its middle marker, and the tape's
        // first low half stays a pulse of its own.
        LowHalfFirstCase{"SilenceOfTwoIntervalsIsAWaveOfItsOwn",
                         {0x00FF, 0x00FF, 0x8000, 0x7F38, 0x7E2F, 0x1234},
                         true,
                         {{65536}, {33023}, {200}, {265}},
                         false},
        // A turn and a rest of 1000 ticks: the rest would be a short pulse of its own.
        LowHalfFirstCase{"SilenceOfATurnAndAShortRestJoinsTheFirstLowHalf",
                         {0x00FF, 0x00FF, 0xFD17, 0xFC4F, 0xFB46, 0xFA7E, 0x1234},
                         true,
                         {{65536, 1000, 200}, {265}, {200}},
                         true},
        LowHalfFirstCase{"SilenceOfThreeIntervalsIsCutAfterTheFirst",
                         {0x00FF, 0x00FF, 0x00FF, 0xFD17, 0xFC4F, 0xFB46, 0x1234},
                         true,
                         {{65536}, {65536, 1000}, {200}, {265}},
                         false},
        LowHalfFirstCase{"SilenceOfFourIntervalsIsCutInTheMiddle",
                         {0x00FF, 0x00FF, 0x00FF, 0x00FF, 0xFD17, 0xFC4F, 0xFB46, 0x1234},
                         true,
                         {{65536, 65536}, {65536, 1000}, {200}, {265}},
                         false},
        // A marker and the fall within a turn of it: no marker lies inside to cut at.
        LowHalfFirstCase{"SilenceOfOneIntervalJoinsTheFirstLowHalf",
                         {0x00FF, 0xFD17, 0xFC4F, 0xFB46, 0x1234},
                         true,
                         {{1000, 200}, {265}},
                         true},
        // A first change that rises: its high half goes into the low half after it.
        LowHalfFirstCase{"HighHalfAfterAFirstRiseJoinsTheLowHalf",
                         {0x8000, 0x7EF7, 0x7E2F, 0x7D26, 0x1234},
                         false,
                         {{265, 200}, {265}},
                         true},
        LowHalfFirstCase{"FirstChangeFallsAsItIs",
                         {0x8000, 0x7F38, 0x7E2F, 0x1234},
                         true,
                         {{200}, {265}},
                         false},
        LowHalfFirstCase{"LowStretchBeforeTheFirstRiseAsItIs",
                         {0x00FF, 0x00FF, 0xFD17, 0xFC0E, 0x1234},
                         false,
                         {{65536, 1000}, {265}},
                         false},
        LowHalfFirstCase{"AHighHalfAloneStays", {0x8000, 0x7EF7, 0x1234}, false, {{265}}, false},
        // A C64S start reference that reads like a marker is still the fall it was taken on.
        LowHalfFirstCase{"ReferenceOfTheC64sInterface",
                         {0x00FF, 0x0037, 0xFF2E, 0x1234},
                         true,
                         {{200}, {265}},
                         false,
                         false}),
    [](const testing::TestParamInfo<LowHalfFirstCase>& info) { return info.param.name; });

// The reference points of each preset's frequency, through the conversion.
struct ReferenceRow {
  const char* name;
  uint32_t freq;
  uint32_t last_zero_ticks;  // 1..this many ticks compute to 0
  uint32_t last_byte_ticks;  // the most ticks still giving a value <= 255
  int64_t at_65280;
  int64_t at_65536;
};

void PrintTo(const ReferenceRow& c, std::ostream* os) {
  *os << c.name;
}

class ReferencePoints : public testing::TestWithParam<ReferenceRow> {};

TEST_P(ReferencePoints, MatchThePresetTable) {
  const ReferenceRow& r = GetParam();
  EXPECT_EQ(tap_value(r.freq, r.last_zero_ticks), 0);
  EXPECT_EQ(tap_value(r.freq, r.last_zero_ticks + 1), 1);
  for (uint32_t ticks : {1u, r.last_zero_ticks})
    EXPECT_EQ(convert_capture(one_pulse(ticks), r.freq), std::vector<TapItem>{B(1)}) << ticks;

  std::vector<TapItem> largest = convert_capture(one_pulse(r.last_byte_ticks), r.freq);
  ASSERT_EQ(largest.size(), 1u);
  EXPECT_EQ(largest[0].kind, Kind::kPulseByte) << describe(largest);
  EXPECT_LE(largest[0].value, 255);
  EXPECT_EQ(convert_capture(one_pulse(r.last_byte_ticks + 1), r.freq),
            std::vector<TapItem>{L(256)});

  // Both of these are gap intervals: emitted only by the flush at the end.
  EXPECT_EQ(convert_capture(one_pulse(65280), r.freq), std::vector<TapItem>{L(r.at_65280)});
  EXPECT_EQ(convert_capture(one_pulse(65536), r.freq), std::vector<TapItem>{L(r.at_65536)});
}

INSTANTIATE_TEST_SUITE_P(Presets, ReferencePoints,
                         testing::Values(ReferenceRow{"C64Pal", 123156, 4, 2475, 6738, 6764},
                                         ReferenceRow{"Ntsc", 127841, 4, 2384, 6994, 7022},
                                         ReferenceRow{"C16Pal", 110840, 5, 2750, 6064, 6088},
                                         ReferenceRow{"C16Ntsc", 111860, 5, 2725, 6120, 6144},
                                         ReferenceRow{"Vic20Pal", 138551, 4, 2200, 7580, 7610}),
                         [](const testing::TestParamInfo<ReferenceRow>& info) {
                           return info.param.name;
                         });

// The conversion written out step by step as plainly as possible, to hold the fast one to.
std::vector<TapItem> step_by_step(const std::vector<uint8_t>& bytes, int32_t pulse_count,
                                  uint32_t freq) {
  std::vector<TapItem> items;
  uint32_t previous = bytes[0] | bytes[1] << 8;
  int64_t gap = 0;
  for (int32_t i = 1; i <= pulse_count; ++i) {
    uint32_t current = bytes[2 * i] | bytes[2 * i + 1] << 8;
    uint32_t ticks = previous > current ? previous - current : previous + 65536 - current;
    int64_t value = int64_t((uint64_t(freq) * ticks + 596591) / 1193182);
    if (value == 0) value = 1;
    if (value > 255 && ticks > 65279) {
      gap += value;
    } else if (value > 255) {
      items.push_back(L(gap + value));
      gap = 0;
    } else if (gap != 0) {
      items.push_back(L(gap + value));
      gap = 0;
    } else {
      items.push_back(B(value));
    }
    previous = current;
  }
  if (gap > 0) items.push_back(L(gap));
  return items;
}

struct FidelityCase {
  const char* name;
  uint32_t freq;
};

void PrintTo(const FidelityCase& c, std::ostream* os) {
  *os << c.name;
}

class StepByStep : public testing::TestWithParam<FidelityCase> {};

TEST_P(StepByStep, GivesTheSameItems) {
  uint32_t freq = GetParam().freq;
  std::mt19937 rng(freq);
  // Entries of any value: every interval of 1..65536 ticks in any order, gaps included.
  std::vector<uint8_t> any(2 * 200'000);
  for (uint8_t& b : any)
    b = uint8_t(rng());
  // Runs of equal entries and wrap markers, as long silences give them.
  std::vector<uint8_t> silences = test::realistic_capture(200'000, freq, 400);
  for (const std::vector<uint8_t>* bytes : {&any, &silences}) {
    int32_t pulse_count = int32_t(bytes->size() / 2) - 2;
    std::vector<TapItem> expected = step_by_step(*bytes, pulse_count, freq);
    std::vector<TapItem> items = convert_to_items(bytes->data(), pulse_count, freq);
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
      ASSERT_EQ(items[i], expected[i]) << "item " << i << ": expected " << describe({expected[i]})
                                       << ", got " << describe({items[i]});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, StepByStep,
    testing::Values(FidelityCase{"C64Pal", 123156}, FidelityCase{"Ntsc", 127841},
                    FidelityCase{"C16Pal", 110840}, FidelityCase{"C16Ntsc", 111860},
                    FidelityCase{"Vic20Pal", 138551}, FidelityCase{"Low", 1000},
                    FidelityCase{"Zero", 0}, FidelityCase{"Highest", 0xFFFFFFFF}),
    [](const testing::TestParamInfo<FidelityCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dubrec
