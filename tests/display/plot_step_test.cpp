// The live graph: entries stored the way a capture stores them, the screen read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/interval.h"
#include "base/settings.h"
#include "base/units.h"
#include "display/alignment.h"
#include "display/graphics.h"
#include "display/screen_checks.h"

namespace dubrec {
namespace {

using test::count_pixels;
using test::paint_screen;
using test::row_text;

constexpr uint32_t kC64Pal = 123156;
constexpr uint8_t kBackdrop = 7;  // painted before a test, so that drawn black shows
constexpr uint8_t kGreen = kColorGreen;
constexpr int kGraphRight = kGraphWidth - 1;

// A capture buffer and its plot state: each store writes an entry (low byte, high byte)
// and calls plot_step, as the capture loops do.
class Capture {
 public:
  explicit Capture(size_t entries) : buffer_(2 * entries) {}

  void store(uint16_t entry) {
    buffer_.at(write_) = uint8_t(entry & 0xFF);
    buffer_.at(write_ + 1) = uint8_t(entry >> 8);
    write_ += 2;
    last_ = entry;
    plot_step(plot, buffer_.data() + write_);
  }
  // The next entry `ticks` after the last one, on the down-counting timer.
  void store_after(uint32_t ticks) { store(uint16_t(last_ - ticks)); }

  PlotState plot;

 private:
  std::vector<uint8_t> buffer_;
  size_t write_ = 0;
  uint16_t last_ = 0;
};

// Ticks whose TAP value at kC64Pal is `column`.
uint32_t ticks_for_column(int column) {
  uint32_t t = uint32_t((uint64_t(column) * kTimerHz + kC64Pal / 2) / kC64Pal);
  if (t == 0) t = 1;
  EXPECT_EQ(tap_value(kC64Pal, t), column) << "no interval of " << t << " ticks for the test";
  return t;
}

class PlotTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_display();
    paint_screen(kBackdrop);
    frequency = kC64Pal;
  }
  void TearDown() override {
    reset_program_settings();
    reset_display();
  }
};

struct ColumnCase {
  uint16_t first;  // the start reference entry
  uint32_t ticks;
  int column;  // -1: not drawn
};

class PlotColumn : public PlotTest, public testing::WithParamInterface<ColumnCase> {};

TEST_P(PlotColumn, SecondEntryDrawsItsIntervalOnRowZero) {
  const ColumnCase& c = GetParam();
  Capture capture(2);
  capture.store(c.first);
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight)
      << "the first entry draws nothing";
  capture.store_after(c.ticks);

  int drawn = c.column < 0 ? 0 : 1;
  EXPECT_EQ(count_pixels(kGreen, 0, kScreenWidth - 1, 0, kScreenHeight - 1), drawn);
  if (c.column >= 0) {
    EXPECT_EQ(screen_pixel(c.column, 0), kGreen) << row_text(0, 0, kGraphRight);
  }
  EXPECT_EQ(capture.plot.plot_row, 0);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, PlotColumn,
                         testing::Values(ColumnCase{0x8000, 465, 48},    //
                                         ColumnCase{0x8000, 475, 49},    //
                                         ColumnCase{0x8000, 2475, 255},  //
                                         ColumnCase{0x8000, 2476, -1},   //
                                         ColumnCase{0x8000, 1, 0},       //
                                         ColumnCase{0x8000, 5, 1},       //
                                         // the counter passes 0 within the interval
                                         ColumnCase{0x0010, 465, 48}, ColumnCase{0x0000, 2475, 255},
                                         // equal entries: a full turn, far off the graph
                                         ColumnCase{0x1234, 65536, -1}));

TEST_F(PlotTest, OnlyIntervalsEndingAtEverySecondEntryAreDrawn) {
  Capture capture(15);
  capture.store(0xFFFF);
  for (int n = 2; n <= 15; ++n)
    capture.store_after(ticks_for_column(10 * n));
  for (int n = 2; n <= 15; ++n)
    EXPECT_EQ(screen_pixel(10 * n, 0), n % 2 == 0 ? kGreen : kBackdrop) << "entry " << n;
  EXPECT_EQ(count_pixels(kGreen, 0, kScreenWidth - 1, 0, kScreenHeight - 1), 7);
  EXPECT_EQ(capture.plot.plot_row, 0);
}

TEST_F(PlotTest, SixteenthEntryDrawsOnRowZeroThenClearsRowOne) {
  Capture capture(16);
  capture.store(0xFFFF);
  for (int n = 2; n <= 15; ++n)
    capture.store_after(465);
  EXPECT_EQ(capture.plot.plot_row, 0);
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 1, 1), kScreenWidth)
      << "row 1 untouched before the 16th entry";

  capture.store_after(475);
  EXPECT_EQ(screen_pixel(48, 0), kGreen);
  EXPECT_EQ(screen_pixel(49, 0), kGreen) << "the 16th entry's point lands on row 0";
  EXPECT_EQ(capture.plot.plot_row, 1);
  EXPECT_EQ(count_pixels(kColorBlack, 0, kGraphRight, 1, 1), kGraphWidth) << row_text(1, 0, 300);
  EXPECT_EQ(count_pixels(kBackdrop, kGraphWidth, kScreenWidth - 1, 1, 1),
            kScreenWidth - kGraphWidth)
      << "the clearing line ends at column 255";
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 2, kScreenHeight - 1),
            kScreenWidth * (kScreenHeight - 2));
  EXPECT_EQ(count_pixels(kColorBlack, 0, kScreenWidth - 1, 0, 0), 0)
      << "row 0 gets no clearing line at the start";
}

TEST_F(PlotTest, ScreenFillsInEntriesTimesRowsThenRowZeroIsClearedAndReused) {
  constexpr int kFullScreen = 16 * kScreenHeight;  // 7680 entries
  Capture capture(kFullScreen + 2);
  capture.store(0xFFFF);
  for (int n = 2; n < kFullScreen; ++n)
    capture.store_after(465);
  EXPECT_EQ(capture.plot.plot_row, kScreenHeight - 1);
  EXPECT_EQ(screen_pixel(48, kScreenHeight - 1), kGreen);
  EXPECT_EQ(screen_pixel(48, 0), kGreen);

  capture.store_after(465);  // entry 7680
  EXPECT_EQ(capture.plot.plot_row, 0);
  EXPECT_EQ(count_pixels(kColorBlack, 0, kGraphRight, 0, 0), kGraphWidth) << row_text(0, 0, 60);
  EXPECT_EQ(screen_pixel(48, kScreenHeight - 1), kGreen) << "the last row keeps its points";

  capture.store_after(2475);
  capture.store_after(2475);  // entry 7682: drawn on the reused row 0
  EXPECT_EQ(screen_pixel(255, 0), kGreen);
  EXPECT_EQ(count_pixels(kGreen, 0, kGraphRight, 0, 0), 1);
}

TEST_F(PlotTest, EdgeCounterWrapKeepsTheEverySecondAndEverySixteenthPattern) {
  // Entry n's interval is drawn at column n % 250, so every entry can be told apart on its
  // row; 600 entries take the counter past 255 twice.
  constexpr int kEntries = 600;
  Capture capture(kEntries);
  capture.store(0xFFFF);
  for (int n = 2; n <= kEntries; ++n)
    capture.store_after(ticks_for_column(n % 250));

  for (int n = 2; n <= kEntries; ++n) {
    int row = (n - 1) / 16;
    uint8_t undrawn = row == 0 ? kBackdrop : kColorBlack;  // row 0 has had no clearing line
    EXPECT_EQ(screen_pixel(n % 250, row), n % 2 == 0 ? kGreen : undrawn)
        << "entry " << n << " on row " << row << ": " << row_text(row, 0, kGraphRight);
  }
  EXPECT_EQ(count_pixels(kGreen, 0, kScreenWidth - 1, 0, kScreenHeight - 1), kEntries / 2);
  EXPECT_EQ(capture.plot.plot_row, kEntries / 16);
  EXPECT_EQ(capture.plot.edge_counter, uint8_t(kEntries));
}

}  // namespace
}  // namespace dubrec
