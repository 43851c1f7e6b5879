// Pixels and lines on the screen memory.
#include <gtest/gtest.h>

#include "base/units.h"
#include "display/graphics.h"
#include "display/screen_checks.h"

namespace dubrec {
namespace {

using test::count_pixels;
using test::paint_screen;
using test::row_text;

// Differs from every colour these tests draw (12, 2 and 15), so a count of it shows which pixels
// were left alone.
constexpr uint8_t kBackdrop = 7;

struct Span {
  int x1, x2, y;
};

class HorizontalLine : public testing::TestWithParam<Span> {
 protected:
  void SetUp() override { paint_screen(kBackdrop); }
  void TearDown() override { reset_display(); }
};

// Lines start and end inside and on the edges of the 8-pixel words the screen is kept in.
TEST_P(HorizontalLine, SetsExactlyItsPixels) {
  const Span& s = GetParam();
  GrHLineNC(s.x1, s.x2, s.y, 12);
  // Both ends belong to the line, so Span{7, 8, 12} is 2 pixels and Span{1, 1, 14} is 1.
  int length = s.x2 - s.x1 + 1;
  EXPECT_EQ(count_pixels(12, s.x1, s.x2, s.y, s.y), length) << row_text(s.y, 0, 40);
  // The first count looks only inside the span; this one catches pixels spilled beside it or onto
  // another row.
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight - length)
      << row_text(s.y, 0, 40);
}

// {3, 5} stays inside one word, {7, 8} takes the last pixel of one word and the first of the next,
// {8, 15} fills a word exactly, and {9, 30} has a partial word on each side of a full one.
INSTANTIATE_TEST_SUITE_P(Spans, HorizontalLine,
                         testing::Values(Span{0, 255, 0}, Span{0, 639, 479}, Span{3, 5, 10},
                                         Span{5, 20, 11}, Span{7, 8, 12}, Span{8, 15, 13},
                                         Span{1, 1, 14}, Span{630, 639, 15}, Span{9, 30, 479}));

TEST(Drawing, PlotClipsAndKeepsTheLowFourBitsOfTheColour) {
  paint_screen(kBackdrop);
  for (int x : {-1, kScreenWidth})
    GrPlot(x, 10, 2);
  for (int y : {-1, kScreenHeight})
    GrPlot(10, y, 2);
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight);
  // 0x12 & 15 is 2, and in the same way 0x1F below clears to 15.
  GrPlot(kScreenWidth - 1, kScreenHeight - 1, 0x12);
  EXPECT_EQ(screen_pixel(kScreenWidth - 1, kScreenHeight - 1), 2);
  GrClearScreen(0x1F);
  EXPECT_EQ(count_pixels(15, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight);
  reset_display();
}

}  // namespace
}  // namespace dubrec
