#include "display/alignment.h"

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

const GrTextOption kStatusText = {
    &GrFont_PC8x14, kColorGreen,   GrBlack(),    GR_BYTE_TEXT,
    GR_TEXT_RIGHT,  GR_ALIGN_LEFT, GR_ALIGN_TOP,
};

}  // namespace

void showmsg(const char* text, int x, int y) {
  GrDrawString(text, int(std::strlen(text)), x, y, &kStatusText);
  presenter_link::echo_status(text);
}

void showmsg_rows(std::span<const std::string> rows, int x, int y) {
  std::string line;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& r = rows[i];
    GrDrawString(r.c_str(), int(r.size()), x, y + int(i) * GrFont_PC8x14.height, &kStatusText);
    line += (i ? "; " : "") + r;
  }
  presenter_link::echo_status(line.c_str());
}

void start_display() {
  GrSetMode(GR_width_height_color_graphics, kScreenWidth, kScreenHeight, kScreenColors);
  GrClearScreen(kColorBlack);
  showmsg("Tape now running, recording...", kTextColumn, kRecordingTextY);
}

void plot_step(PlotState& state, const uint8_t* write_position) {
  ++state.edge_counter;
  if (state.edge_counter & 1) return;
  uint16_t earlier = entry_at(write_position - 2 * kEntryBytes);
  uint16_t later = entry_at(write_position - kEntryBytes);
  int64_t column = tap_value(frequency, elapsed_ticks(earlier, later));
  if (column <= kGraphLastColumn) GrPlot(int(column), state.plot_row, kColorGreen);
  if ((state.edge_counter & kEntriesPerRowMask) == 0) {
    if (++state.plot_row == kScreenHeight) state.plot_row = 0;
    GrHLineNC(0, kGraphLastColumn, state.plot_row, kColorBlack);
  }
}

}  // namespace dubrec
