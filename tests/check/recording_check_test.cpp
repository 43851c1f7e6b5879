// The check after a recording draws its summary on the screen below the other texts.
#include "flow/recording_check.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "check/fixture_tapes.h"
#include "check/report_text.h"
#include "check/tape_check.h"
#include "check/turbo/game.h"
#include "display/graphics.h"
#include "display/presenter.h"
#include "display/screen_checks.h"
#include "hw/console.h"
#include "support/process.h"
#include "support/tap_fixture.h"

namespace dubrec::test {
namespace {

// This must differ from the green and the black of the text cells, as a pixel counts as changed
// when it no longer has this colour.
constexpr uint8_t kBackdrop = 7;
// The height of a text row. A character cell is 8 by 14 pixels, so a text of n characters covers n
// * 8 * 14 pixels.
constexpr int kRowsOfText = 14;

class RecordingCheckScreen : public testing::Test {
 protected:
  // The display is state shared by the whole process: it is reset before painting, and again in
  // TearDown so that no test sees another's screen.
  void SetUp() override {
    reset_display();
    paint_screen(kBackdrop);
  }
  void TearDown() override { reset_display(); }
};

// The pixels of the text cells in the row from `top` on, at the text column.
int row_cells(int top) {
  // Green is the letters and black the rest of their cells, so the sum is the full area of the
  // text, whatever its letters look like.
  return count_pixels(kColorGreen, kTextColumn, kScreenWidth - 1, top, top + kRowsOfText - 1) +
         count_pixels(kColorBlack, kTextColumn, kScreenWidth - 1, top, top + kRowsOfText - 1);
}

int changed_pixels() {
  return kScreenWidth * kScreenHeight -
         count_pixels(kBackdrop, 0, kScreenWidth - 1, 0, kScreenHeight - 1);
}

TEST_F(RecordingCheckScreen, SummaryGoesBelowTheOtherTextsAndTheReportToTheConsole) {
  TempDir dir;
  CbmTapeBuilder b(kC64RomWaves, kTapClockHz[0][0], 0);
  b.program("GAME", 0x1001, fixture_bytes(40, 4));
  write_tap_fixture(dir.file("t.TAP"), b.tape().pulses, 1, 0, 0);
  StringConsole console;
  // The sink has to be in place before the report runs, or its text would not reach the string.
  ConsoleSinkScope scope(console);
  report_recorded_tape(dir.file("t.TAP").c_str());
  int in_row = count_pixels(kColorGreen, kTextColumn, kScreenWidth - 1, kCheckTextY,
                            kCheckTextY + kRowsOfText - 1);
  int cells = count_pixels(kColorBlack, kTextColumn, kScreenWidth - 1, kCheckTextY,
                           kCheckTextY + kRowsOfText - 1);
  EXPECT_GT(in_row, 0);
  // Together with the area check below this pins both place and length: all changed pixels lie in
  // the one row, and they are 24 * 8 * 14 = 2688.
  EXPECT_EQ(in_row + cells, changed_pixels()) << "nothing but the summary row changed";
  EXPECT_EQ(cells + in_row, 24 * 8 * kRowsOfText) << "ROM loader: 1 file, good";
  EXPECT_NE(console.out.find("\"GAME\" $1001-$1029 at 0:10.6: header good/good, data good/good"),
            std::string::npos)
      << console.out;
}

// "ROM loader: 1 file, good" and one row for each turbo format, each as wide as its text;
// the turbo blocks' lines go to the console under their file.
TEST_F(RecordingCheckScreen, EachTurboFormatHasARowOfItsOwn) {
  TempDir dir;
  write_tap_fixture(dir.file("t.TAP"), turbo_game_tape(), 1, 0, 0);
  StringConsole console;
  ConsoleSinkScope scope(console);
  report_recorded_tape(dir.file("t.TAP").c_str());
  const std::vector<std::string> rows = {
      "ROM loader: 1 file, good",        "Novaload: 1 block, good",
      "Novaload Special: 1 block, good", "Turbo Tape 64: 1 good, 1 no checksum",
      "Freeload: 1 block, good",         "Visiload: 2 blocks, no checksum"};
  // Three rows above the head figures line, the others below it.
  const int tops[] = {350, 364, 378, 414, 428, 442};
  int all = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    int cells = row_cells(tops[i]);
    EXPECT_EQ(cells, int(rows[i].size()) * 8 * kRowsOfText) << rows[i];
    all += cells;
  }
  // The six rows add up to the whole change, so a stray pixel elsewhere fails even if each row is
  // right.
  EXPECT_EQ(all, changed_pixels()) << "nothing but the summary rows changed";
  EXPECT_EQ(
      count_pixels(kBackdrop, 0, kScreenWidth - 1, kHeadFiguresY, kHeadFiguresY + kRowsOfText - 1),
      kScreenWidth * kRowsOfText)
      << "the head figures line is left as it was";
  EXPECT_NE(console.out.find("\n  Novaload \"GAME\" $0801-$0A59 at 0:20.3: checksum good\n"),
            std::string::npos)
      << console.out;
}

// Nine parts, seven rows: the last says how many did not fit.
TEST_F(RecordingCheckScreen, FormatsBeyondTheScreenAreCounted) {
  TempDir dir;
  // This tape gives six parts, the ROM loader and five turbo formats, and they keep the first six
  // rows.
  std::vector<uint64_t> tape = turbo_game_tape();
  TurboWriter hit(0x34, 0x66, true), ode(0x25, 0x50, true), raster(0x26, 0x58, true);
  // The three added blocks must each count as a format apart from those on the tape, though two
  // use the same block writer as its Freeload block: 6 + 3 = 9, with "and 3 more formats" in the
  // seventh row.
  freeload_block(hit, 0x2000, fixture_bytes(50, 1));
  freeload_block(ode, 0x3000, fixture_bytes(50, 2), 0x20, 0xDB);
  rasterload_block(raster, 0x4000, fixture_bytes(50, 3));
  for (TurboWriter* w : {&hit, &ode, &raster}) {
    // The pause closes each writer's pulses before they are appended, so the next block does not
    // follow on directly.
    w->pause(0.3);
    tape.insert(tape.end(), w->pulses().begin(), w->pulses().end());
  }
  write_tap_fixture(dir.file("t.TAP"), tape, 1, 0, 0);
  StringConsole console;
  ConsoleSinkScope scope(console);
  report_recorded_tape(dir.file("t.TAP").c_str());
  EXPECT_EQ(row_cells(442),
            int(std::string("Visiload: 2 blocks, no checksum").size()) * 8 * kRowsOfText);
  // The seventh row starts 14 pixels below the sixth, at 442 + 14 = 456.
  EXPECT_EQ(row_cells(456),
            int(std::string("and 3 more formats: see above").size()) * 8 * kRowsOfText);
}

// With more parts than rows and an unknown stretch: the unknown share keeps the last row,
// the count of the formats that did not fit goes above it.
TEST_F(RecordingCheckScreen, TheUnknownShareKeepsTheLastRow) {
  TempDir dir;
  std::vector<uint64_t> tape = turbo_game_tape();
  TurboWriter hit(0x34, 0x66, true), ode(0x25, 0x50, true), noise(0x24, 0x42, true);
  freeload_block(hit, 0x2000, fixture_bytes(50, 1));
  freeload_block(ode, 0x3000, fixture_bytes(50, 2), 0x20, 0xDB);
  std::vector<uint8_t> bits = fixture_bytes(4000, 4);
  for (uint8_t b : bits)
    noise.bit(b & 1);
  for (TurboWriter* w : {&hit, &ode, &noise}) {
    w->pause(0.3);
    tape.insert(tape.end(), w->pulses().begin(), w->pulses().end());
  }
  write_tap_fixture(dir.file("t.TAP"), tape, 1, 0, 0);
  std::optional<std::string> unknown =
      unknown_summary(check_tape({tape, kTapClockHz[0][0], 0, false}));
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->starts_with("Unknown, not checked: 0:")) << *unknown;
  StringConsole console;
  ConsoleSinkScope scope(console);
  report_recorded_tape(dir.file("t.TAP").c_str());
  EXPECT_EQ(row_cells(442),
            int(std::string("and 3 more formats: see above").size()) * 8 * kRowsOfText);
  EXPECT_EQ(row_cells(456), int(unknown->size()) * 8 * kRowsOfText);
}

TEST_F(RecordingCheckScreen, AFileThatCannotBeReadAgainIsSaidSo) {
  TempDir dir;
  StringConsole console;
  ConsoleSinkScope scope(console);
  // No such file was ever written to the folder. The console gets the path and the reason, the
  // screen just a short text of 32 characters.
  report_recorded_tape(dir.file("gone.TAP").c_str());
  EXPECT_EQ(console.out.rfind("Tape check: " + dir.file("gone.TAP") + ": cannot open", 0), 0u)
      << console.out;
  EXPECT_EQ(changed_pixels(), 32 * 8 * kRowsOfText) << "Tape check: cannot read the file";
}

}  // namespace
}  // namespace dubrec::test
