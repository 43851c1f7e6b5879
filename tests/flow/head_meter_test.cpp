// The head meter on capture buffers made to measure: the windows of tape time, reading in
// steps, the waves that blind spots touch, half waves, and the line it gives.
#include "flow/head_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/units.h"

namespace dubrec {
namespace {

constexpr uint32_t kFreq = kDefaultFrequency;  // C64 PAL
constexpr uint8_t kC64 = 0;
constexpr uint32_t kDesign[3] = {0x30, 0x42, 0x56};

uint32_t ticks_of(double units) {
  return uint32_t(std::lround(units * kTimerHz / kFreq));
}

// A capture of the intervals given (ticks, each below a full turn) as a loop stores it: the
// start reference, an entry at the end of each interval, and the final entry of the stop.
struct Capture {
  explicit Capture(const std::vector<uint32_t>& intervals) {
    uint16_t count = 0xF000;
    add(count);
    for (uint32_t t : intervals)
      add(count = uint16_t(count - t));
    add(uint16_t(count - 100));
  }
  void add(uint16_t count) {
    bytes.push_back(uint8_t(count));
    bytes.push_back(uint8_t(count >> 8));
  }
  const uint8_t* begin() const { return bytes.data(); }
  const uint8_t* end() const { return bytes.data() + bytes.size(); }
  // Just past entry i.
  const uint8_t* past(size_t i) const { return bytes.data() + 2 * (i + 1); }
  std::vector<uint8_t> bytes;
};

// Waves of the three classes in a fixed pseudo-random order, each off by up to `jitter`
// units either way (uniform), for `seconds` of tape.
std::vector<uint32_t> rom_waves(double seconds, double jitter) {
  std::vector<uint32_t> waves;
  uint64_t state = 12345;
  auto draw = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) * 0x1.0p-53;
  };
  double total = 0;
  while (total < seconds * kTimerHz) {
    double units = kDesign[size_t(draw() * 3)] + jitter * (2 * draw() - 1);
    waves.push_back(ticks_of(units));
    total += waves.back();
  }
  return waves;
}

bool same(const HeadFigures& a, const HeadFigures& b) {
  for (size_t c = 0; c < 3; ++c)
    if (a.classes[c].count != b.classes[c].count ||
        a.classes[c].centre_cycles != b.classes[c].centre_cycles ||
        a.classes[c].spread_cycles != b.classes[c].spread_cycles)
      return false;
  return a.waves == b.waves && a.misfits == b.misfits && a.best_spread_units == b.best_spread_units;
}

TEST(HeadMeter, GivesFiguresForEachHalfSecondOfTapeOfTheSecondBefore) {
  Capture c(rom_waves(3.2, 1.0));
  HeadMeter meter(kFreq, kC64);
  meter.start(c.begin(), {}, nullptr);
  int windows = 0;
  for (const uint8_t* p = c.begin() + 2; p <= c.end() - 2; p += 2)
    windows += meter.take(p);
  // Half seconds 1 to 6; the first holds only one half second of waves.
  EXPECT_EQ(windows, 6);
  ASSERT_TRUE(meter.figures());
  const HeadFigures& f = *meter.figures();
  // A second of waves of 48 to 86 units, about 67 on average.
  double per_second = double(kFreq) / 67;
  EXPECT_NEAR(double(f.waves), per_second, 0.05 * per_second);
  EXPECT_EQ(f.misfits, 0u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(f.classes[k].centre_cycles / 8, kDesign[k], 0.2) << k;
    // Uniform within +-1 unit, timed to the nearest unit: about 0.8 units.
    EXPECT_NEAR(f.classes[k].spread_cycles / 8, 0.8, 0.15) << k;
  }
  // The last 0.2 s, with the half second before them.
  EXPECT_TRUE(meter.finish(c.end()));
}

TEST(HeadMeter, ReadingInStepsGivesWhatReadingAtOnceGives) {
  Capture c(rom_waves(2.7, 2.0));
  HeadMeter at_once(kFreq, kC64), in_steps(kFreq, kC64);
  at_once.start(c.begin(), {}, nullptr);
  in_steps.start(c.begin(), {}, nullptr);
  at_once.take(c.end() - 2);
  for (size_t i = 0; c.past(i) < c.end() - 2; i += 37)
    in_steps.take(c.past(i));
  in_steps.take(c.end() - 2);
  ASSERT_TRUE(at_once.figures() && in_steps.figures());
  EXPECT_TRUE(same(*at_once.figures(), *in_steps.figures()));
  EXPECT_TRUE(at_once.finish(c.end()));
  EXPECT_TRUE(in_steps.finish(c.end()));
  EXPECT_TRUE(same(*at_once.figures(), *in_steps.figures()));
}

// Every 20th edge timed 30 units late, as after a stall: the wave before it comes out 30
// units long, the one after it 30 short.
struct LateEdges {
  LateEdges() {
    std::vector<uint32_t> waves(3000, ticks_of(48));
    for (size_t i = 19; i + 1 < waves.size(); i += 20) {
      waves[i] += ticks_of(30);
      waves[i + 1] -= ticks_of(30);
      late.push_back(uint32_t(i + 1));  // the entry that ends wave i
    }
    capture = std::make_unique<Capture>(waves);
  }
  std::unique_ptr<Capture> capture;
  std::vector<uint32_t> late;
};

TEST(HeadMeter, LeavesOutTheWavesThatABlindSpotTouches) {
  LateEdges tape;
  BlindSpotLog log(tape.late.size());
  for (uint32_t entry : tape.late) {
    BlindSpot* s = log.add();
    s->entry = entry;
    s->stored_after = 1;
  }
  log.settle();

  HeadMeter careful(kFreq, kC64), careless(kFreq, kC64);
  careful.start(tape.capture->begin(), {}, &log);
  careless.start(tape.capture->begin(), {}, nullptr);
  careful.finish(tape.capture->end());
  careless.finish(tape.capture->end());
  ASSERT_TRUE(careful.figures() && careless.figures());
  const HeadFigures& a = *careful.figures();
  EXPECT_EQ(a.misfits, 0u);
  EXPECT_EQ(a.classes[0].spread_cycles, 0.0);
  EXPECT_EQ(a.classes[0].centre_cycles, 48 * 8);
  // Two waves of every 20 are left out.
  EXPECT_NEAR(double(a.waves), 0.9 * double(careless.figures()->waves), 2);
  EXPECT_GT(careless.figures()->misfits + careless.figures()->classes[1].count, 0u)
      << "the late edges make waves of other lengths";
}

TEST(HeadMeter, SeesOnlyTheSpotsThatAreSettled) {
  LateEdges tape;
  BlindSpotLog log(tape.late.size());
  for (uint32_t entry : tape.late) {
    BlindSpot* s = log.add();
    s->entry = entry;
    s->stored_after = 1;
  }
  // Not settled: the meter must not look at them (they could still change).
  HeadMeter meter(kFreq, kC64);
  meter.start(tape.capture->begin(), {}, &log);
  meter.finish(tape.capture->end());
  ASSERT_TRUE(meter.figures());
  EXPECT_GT(meter.figures()->misfits, 0u);
}

// Both edges stored (the X cables): each wave is measured from fall to fall. Halves of half
// the wave each, so that a wave measured from rise to rise, over two classes, fits none.
TEST(HeadMeter, JoinsHalfWavesFromFallToFall) {
  for (bool first_falls : {true, false}) {
    std::vector<uint32_t> full = rom_waves(1.6, 0);
    std::vector<uint32_t> halves;
    if (!first_falls) halves.push_back(ticks_of(30));  // a rise comes first
    for (uint32_t w : full) {
      halves.push_back(w / 2);
      halves.push_back(w - w / 2);
    }
    Capture c(halves);
    HeadMeter meter(kFreq, kC64);
    // The level before the first change: it falls there when the line was high.
    meter.start(c.begin(), {true, first_falls}, nullptr);
    meter.finish(c.end());
    ASSERT_TRUE(meter.figures()) << first_falls;
    const HeadFigures& f = *meter.figures();
    EXPECT_EQ(f.misfits, 0u) << first_falls;
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(f.classes[k].centre_cycles / 8, kDesign[k], 0.5) << k;
      EXPECT_LT(f.classes[k].spread_cycles / 8, 0.5) << k << ": no wave of two classes";
    }
  }
}

TEST(HeadMeter, KeepsTheLastFiguresThroughASilence) {
  std::vector<uint32_t> waves = rom_waves(1.2, 1.0);
  const size_t signal = waves.size();
  // Three seconds of silence: intervals of nearly a full turn of the timer each.
  for (int i = 0; i < 55; ++i)
    waves.push_back(0xFFFF);
  Capture c(waves);
  HeadMeter meter(kFreq, kC64);
  meter.start(c.begin(), {}, nullptr);
  size_t last_fresh = 0;
  for (size_t i = 1; c.past(i) < c.end(); ++i)
    if (meter.take(c.past(i))) last_fresh = i;
  ASSERT_TRUE(meter.figures());
  // A window holds the second before its end: only the first two after the signal hold any
  // of it. 18 intervals of silence make a second.
  EXPECT_GT(last_fresh, signal);
  EXPECT_LE(last_fresh, signal + 18);
  HeadFigures before = *meter.figures();
  EXPECT_FALSE(meter.finish(c.end()));
  EXPECT_TRUE(same(before, *meter.figures()));
}

TEST(HeadMeter, KeepsTheBestSpreadOfTheRunAcrossCaptures) {
  Capture sharp(rom_waves(1.2, 0.0)), blurred(rom_waves(1.2, 3.0));
  HeadMeter meter(kFreq, kC64);
  meter.start(sharp.begin(), {}, nullptr);
  meter.finish(sharp.end());
  ASSERT_TRUE(meter.figures());
  double best = *meter.figures()->best_spread_units;
  meter.start(blurred.begin(), {}, nullptr);
  meter.finish(blurred.end());
  EXPECT_GT(meter.figures()->spread_units, best + 1);
  EXPECT_EQ(*meter.figures()->best_spread_units, best);
}

struct LineCase {
  const char* name;
  HeadFigures figures;
  const char* line;
};

ClassFigure units(uint64_t count, double centre, double spread) {
  return {count, centre * 8, spread * 8};
}

HeadFigures figures(ClassFigure s, ClassFigure m, ClassFigure l, size_t waves, size_t bad,
                    std::optional<double> best) {
  HeadFigures f;
  f.classes = {s, m, l};
  f.waves = waves;
  f.misfits = bad;
  f.best_spread_units = best;
  return f;
}

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class HeadLine : public testing::TestWithParam<LineCase> {};

TEST_P(HeadLine, KeepsEveryFieldInItsPlace) {
  const LineCase& c = GetParam();
  std::string line = head_figures_line(c.figures, "+-");
  EXPECT_EQ(line, c.line);
  std::string screen = head_figures_line(c.figures, "\xF1");
  EXPECT_EQ(int(screen.size()), kHeadFiguresLength) << "fills the screen line: " << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadLine,
    testing::Values(LineCase{"three_classes",
                             figures(units(900, 47.14, 0.61), units(1000, 66.0, 0.7),
                                     units(100, 86.2, 0.8), 2002, 2, 0.5),
                             "S47.1+-0.6 M66.0+-0.7 L86.2+-0.8 bad 0.1% best+-0.5"},
                    LineCase{"pilot_only", figures(units(2000, 48.0, 0.3), {}, {}, 2000, 0, 0.3),
                             "S48.0+-0.3 M   -      L   -      bad 0.0% best+-0.3"},
                    // A turbo tape near its end: no medium waves between the two it uses.
                    LineCase{
                        "middle_class_empty",
                        figures(units(1500, 49.1, 0.3), {}, units(1400, 91.0, 0.0), 2900, 0, 0.2),
                        "S49.1+-0.3 M   -      L91.0+-0.0 bad 0.0% best+-0.2"},
                    LineCase{"wide_and_long",
                             figures(units(500, 53.0, 12.4), units(500, 106.0, 9.96),
                                     units(50, 212.4, 4), 1200, 150, 3.25),
                             "S53.0+- 12 M 106+- 10 L 212+-4.0 bad  12% best+-3.2"},
                    LineCase{"nothing_fits", figures({}, {}, {}, 500, 500, std::nullopt),
                             "S   -      M   -      L   -      bad 100% best     "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec
