/*
 * Draws status texts, the head figures line and the live graph through the graphics calls.
 * start_display() sets the mode before anything is drawn; plot_step() then follows the capture,
 * with its place kept in the caller's PlotState. Rows of text share one stepping rule, so counting
 * and drawing them agree.
 */
#include "display/alignment.h"

#include <algorithm>
#include <cstring>

#include "base/interval.h"
#include "base/settings.h"
#include "base/units.h"
#include "display/graphics.h"
#include "display/presenter_link.h"

namespace dubrec {
namespace {

constexpr int kGraphLastColumn = kGraphWidth - 1;
// A row takes the points of this many stored entries.
constexpr uint8_t kEntriesPerRowMask = 0x0F;
constexpr int kEntryBytes = 2;

// The figures line is drawn by another thread than the graph: a word of the framebuffer
// that both touched could lose a pixel of one of them.
static_assert(kHeadFiguresX % screen_detail::kPixelsPerWord == 0 && kHeadFiguresX >= kGraphWidth &&
                  kGraphWidth % screen_detail::kPixelsPerWord == 0,
              "the figures line shares no word with the graph");
// 13 is the offset of the last pixel row in a 14-row character cell.
static_assert(kHeadFiguresY > kCheckTextY + 13, "below every status text");

const GrTextOption kStatusText = {
    &GrFont_PC8x14, kColorGreen,   GrBlack(),    GR_BYTE_TEXT,
    GR_TEXT_RIGHT,  GR_ALIGN_LEFT, GR_ALIGN_TOP,
};

}  // namespace

void showmsg(const char* text, int x, int y) {
  GrDrawString(text, int(std::strlen(text)), x, y, &kStatusText);
  presenter_link::echo_status(text);
}

namespace {

// The row after one at `y`, the head figures line left clear.
int next_row(int y) {
  // Moves a row that would overlap the figures line to just below it. With that line at 400, a row
  // due at 390 goes to 414, while one at 386 ends right above it and stays.
  int h = GrFont_PC8x14.height;
  y += h;
  if (y < kHeadFiguresY + h && y + h > kHeadFiguresY) y = kHeadFiguresY + h;
  return y;
}

}  // namespace

// Steps as showmsg_rows() does, so a caller can cut its list to what will be drawn. The first y is
// taken as given, even on the figures line.
int rows_below(int y) {
  int rows = 0;
  for (; y + GrFont_PC8x14.height <= kScreenHeight; y = next_row(y))
    ++rows;
  return rows;
}

void showmsg_rows(std::span<const std::string> rows, int x, int y, const char* echo) {
  for (const std::string& r : rows) {
    if (y + GrFont_PC8x14.height > kScreenHeight) break;
    GrDrawString(r.c_str(), int(r.size()), x, y, &kStatusText);
    y = next_row(y);
  }
  presenter_link::echo_status(echo);
}

void show_head_figures(const char* text) {
  char line[kHeadFiguresLength];
  size_t length = std::min(std::strlen(text), sizeof line);
  // Spaces first, then the text over them, so a shorter text wipes the rest of the old one. The
  // buffer has no terminating zero; its length goes along instead.
  std::memset(line, ' ', sizeof line);
  std::memcpy(line, text, length);
  GrDrawString(line, int(sizeof line), kHeadFiguresX, kHeadFiguresY, &kStatusText);
}

void start_display() {
  GrSetMode(GR_width_height_color_graphics, kScreenWidth, kScreenHeight, kScreenColors);
  GrClearScreen(kColorBlack);
  showmsg("Tape now running, recording...", kTextColumn, kRecordingTextY);
}

// Needs two stored entries before `write_position`. Entry 1 returns at once, entry 2 draws the
// interval from entry 1 to 2, and so on: 8 points in a row of 16 entries. The counter's wrap from
// 255 to 0 keeps this rhythm, as 256 is a multiple of 16.
void plot_step(PlotState& state, const uint8_t* write_position) {
  ++state.edge_counter;
  if (state.edge_counter & 1) return;
  uint16_t earlier = entry_at(write_position - 2 * kEntryBytes);
  uint16_t later = entry_at(write_position - kEntryBytes);
  int64_t column = tap_value(frequency, elapsed_ticks(earlier, later));
  // Longer intervals are dropped rather than drawn at the edge.
  if (column <= kGraphLastColumn) GrPlot(int(column), state.plot_row, kColorGreen);
  if ((state.edge_counter & kEntriesPerRowMask) == 0) {
    // Wraps to the top and clears the new row before its first point, so old points do not mix
    // with new ones.
    if (++state.plot_row == kScreenHeight) state.plot_row = 0;
    GrHLineNC(0, kGraphLastColumn, state.plot_row, kColorBlack);
  }
}

}  // namespace dubrec
