// Status texts and the font they are drawn in.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/units.h"
#include "display/alignment.h"
#include "display/font.h"
#include "display/graphics.h"
#include "display/presenter.h"
#include "display/screen_checks.h"

namespace dubrec {
namespace {

using test::count_pixels;
using test::paint_screen;

// Differs from the colours drawn here (0, 1, 2 and 15), so a pixel that still holds 7 was not
// drawn on.
constexpr uint8_t kBackdrop = 7;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 14;

// The screen and the echo hook outlive a test, so both are put back around each one. Painting
// comes after the reset and gives the backdrop counts their starting point, the whole screen.
class TextTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_display();
    paint_screen(kBackdrop);
  }
  void TearDown() override {
    set_status_echo(nullptr);
    reset_display();
  }
};

TEST_F(TextTest, RecordingTextCoversItsOpaqueCellsAndNothingElse) {
  const char* text = "Tape now running, recording...";
  showmsg(text, kTextColumn, kRecordingTextY);

  const int n = int(std::strlen(text));
  // Both ends are inclusive, hence the - 1: 30 characters of 8 pixels are 240 columns, and 322 +
  // 240 - 1 is 561.
  const int x0 = kTextColumn, x1 = kTextColumn + 8 * n - 1;   // 322..561
  const int y0 = kRecordingTextY, y1 = kRecordingTextY + 13;  // 100..113
  ASSERT_EQ(x1, 561);
  int area = (x1 - x0 + 1) * (y1 - y0 + 1);
  // The two counts work as a pair: this one allows no backdrop inside the 240 x 14 box (3360
  // pixels), the next one no change outside it.
  EXPECT_EQ(count_pixels(kColorBlack, x0, x1, y0, y1) + count_pixels(kColorGreen, x0, x1, y0, y1),
            area)
      << "every pixel of the text is ink (2) or background (0)";
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight - area)
      << "nothing outside the text changed";
  // The totals would also pass with characters in the wrong cells or drawn as solid blocks. So a
  // space must be background in all 112 pixels, and another character must show both colours.
  for (int i = 0; i < n; ++i) {
    int cx = x0 + kCellWidth * i;
    int ink = count_pixels(kColorGreen, cx, cx + kCellWidth - 1, y0, y1);
    int paper = count_pixels(kColorBlack, cx, cx + kCellWidth - 1, y0, y1);
    if (text[i] == ' ') {
      EXPECT_EQ(paper, kCellWidth * kCellHeight) << "cell " << i;
    } else {
      EXPECT_GT(ink, 0) << "cell " << i << " '" << text[i] << "'";
      EXPECT_GT(paper, 0) << "cell " << i << " '" << text[i] << "'";
    }
  }
}

TEST_F(TextTest, CellShowsItsGlyphInkGreenOnBlack) {
  showmsg("A", 100, 50);
  const uint8_t* rows = glyph_rows(GrFont_PC8x14, 'A');
  // A row is one byte with its leftmost pixel in bit 7: 0x18 has ink in columns 3 and 4 only.
  for (int r = 0; r < kCellHeight; ++r)
    for (int c = 0; c < kCellWidth; ++c)
      EXPECT_EQ(screen_pixel(100 + c, 50 + r), (rows[r] & (0x80 >> c)) ? kColorGreen : kColorBlack)
          << "row " << r << " column " << c;
}

struct AlignCase {
  GrHorizontalAlign x_align;
  GrVerticalAlign y_align;
  int left, top;  // where the first cell lands for the point (200, 200)
};

class TextAlignment : public TextTest, public testing::WithParamInterface<AlignCase> {};

TEST_P(TextAlignment, PointPlacesTheText) {
  const AlignCase& c = GetParam();
  GrTextOption options = {&GrFont_PC8x14, 15, 1, GR_BYTE_TEXT, GR_TEXT_RIGHT, c.x_align, c.y_align};
  GrDrawString("MMMM", 4, 200, 200, &options);
  const int w = 4 * kCellWidth;
  int drawn = count_pixels(15, c.left, c.left + w - 1, c.top, c.top + kCellHeight - 1) +
              count_pixels(1, c.left, c.left + w - 1, c.top, c.top + kCellHeight - 1);
  EXPECT_EQ(drawn, w * kCellHeight);
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight - w * kCellHeight);
}

// The text is 32 x 14. Centring moves it back by half, to 184 and 193. Right and bottom alignment
// put its last pixel on the point itself, so it covers 169..200 across and 187..200 down.
INSTANTIATE_TEST_SUITE_P(
    Alignments, TextAlignment,
    testing::Values(AlignCase{GR_ALIGN_LEFT, GR_ALIGN_TOP, 200, 200},
                    AlignCase{GR_ALIGN_CENTER, GR_ALIGN_MIDDLE, 200 - 16, 200 - 7},
                    AlignCase{GR_ALIGN_RIGHT, GR_ALIGN_BOTTOM, 200 - 31, 200 - 13}));

TEST_F(TextTest, TextPastTheScreenEdgesIsClipped) {
  GrTextOption options = {&GrFont_PC8x14, 15,          1, GR_BYTE_TEXT, GR_TEXT_RIGHT,
                          GR_ALIGN_LEFT,  GR_ALIGN_TOP};
  GrDrawString("MMMM", 4, kScreenWidth - 12, kScreenHeight - 5, &options);  // bottom right
  GrDrawString("MMMM", 4, -20, -9, &options);                               // top left
  // Bottom right, 12 columns and 5 rows fit before the edges; top left, 32 - 20 = 12 columns and
  // 14 - 9 = 5 rows remain. The corners do not overlap, so 120 pixels change.
  int visible = 12 * 5 + 12 * 5;
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight - visible);
}

TEST(Font, EveryPrintableGlyphHasInkAndDiffersFromTheOthers) {
  std::set<std::vector<uint8_t>> seen;
  const std::vector<uint8_t> missing(GrFont_PC8x14.missing_glyph,
                                     GrFont_PC8x14.missing_glyph + kCellHeight);
  for (int code = '!'; code <= '~'; ++code) {
    const uint8_t* rows = glyph_rows(GrFont_PC8x14, uint8_t(code));
    std::vector<uint8_t> glyph(rows, rows + kCellHeight);
    EXPECT_NE(glyph, std::vector<uint8_t>(kCellHeight, 0)) << "'" << char(code) << "' is empty";
    EXPECT_NE(glyph, missing) << "'" << char(code) << "'";
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << char(code) << "' looks like another glyph";
  }
  // Pointers are compared, not rows: the codes on either side of the printable range must yield
  // the placeholder itself.
  EXPECT_EQ(glyph_rows(GrFont_PC8x14, 0x7F), GrFont_PC8x14.missing_glyph);
  EXPECT_EQ(glyph_rows(GrFont_PC8x14, 0x1F), GrFont_PC8x14.missing_glyph);
}

TEST(Font, HasThePlusMinusSignWhereCodePage437HasIt) {
  const uint8_t code = uint8_t(kPlusMinusChar);
  EXPECT_EQ(code, 0xF1);
  const uint8_t* rows = glyph_rows(GrFont_PC8x14, code);
  // Stops the test here because the placeholder differs from the glyphs of '!' to '~' too, so the
  // loop below could pass without a real sign.
  ASSERT_NE(rows, GrFont_PC8x14.missing_glyph);
  std::vector<uint8_t> glyph(rows, rows + kCellHeight);
  for (int other = ' '; other <= '~'; ++other) {
    const uint8_t* o = glyph_rows(GrFont_PC8x14, uint8_t(other));
    EXPECT_NE(glyph, std::vector<uint8_t>(o, o + kCellHeight)) << "'" << char(other) << "'";
  }
  EXPECT_EQ(glyph_rows(GrFont_PC8x14, 0xF0), GrFont_PC8x14.missing_glyph);
  EXPECT_EQ(glyph_rows(GrFont_PC8x14, 0xF2), GrFont_PC8x14.missing_glyph);
}

// Shared by the echo tests, so each clears it first. record_echo stores a copy of the line, which
// need not stay valid after the call.
std::vector<std::string> echoed;
void record_echo(const char* line) {
  echoed.push_back(line);
}

TEST_F(TextTest, StatusTextsAreEchoedAsLinesWithoutAWindow) {
  echoed.clear();
  // Hooked up before start_display(), which shows the recording text; any later and the first
  // expected line would be missing.
  set_status_echo(record_echo);
  start_display();
  showmsg("Press any key", kTextColumn, kPressKeyTextY);
  EXPECT_EQ(echoed,
            (std::vector<std::string>{"Tape now running, recording...\n", "Press any key\n"}));
}

TEST_F(TextTest, HeadFiguresFillTheirLineOnlyAndAreNotEchoed) {
  echoed.clear();
  set_status_echo(record_echo);
  // Split because a hex escape takes all hex digits that follow it: \xF10 would be read as one
  // character. The nine characters fill 8 * 9 = 72 columns.
  show_head_figures(
      "S48.0\xF1"
      "0.3");
  const int x1 = kHeadFiguresX + 8 * kHeadFiguresLength - 1, y1 = kHeadFiguresY + 13;
  EXPECT_EQ(x1, kScreenWidth - 1);
  EXPECT_GT(kHeadFiguresX, kGraphWidth) << "clear of the graph";
  int area = (x1 - kHeadFiguresX + 1) * kCellHeight;
  EXPECT_EQ(count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight - area);
  EXPECT_GT(count_pixels(kColorGreen, kHeadFiguresX, kHeadFiguresX + 8 * 9 - 1, kHeadFiguresY, y1),
            0);
  // Past the 72 columns of figures the line must be painted background, so a shorter text leaves
  // nothing of a longer one behind.
  EXPECT_EQ(count_pixels(kColorBlack, kHeadFiguresX + 8 * 9, x1, kHeadFiguresY, y1),
            (x1 - kHeadFiguresX - 8 * 9 + 1) * kCellHeight)
      << "the rest of the line is blanked";
  EXPECT_TRUE(echoed.empty());
}

}  // namespace
}  // namespace dubrec
