// The alignment display: the recording screen, its status texts and the live pulse graph.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dubrec {

// Per capture: both start at 0 when a capture loop starts.
struct PlotState {
  uint8_t edge_counter = 0;  // every stored entry, wraps at 256
  int plot_row = 0;          // 0..479, the row receiving the next points
};

// One line of text, opaque green on black, its top-left corner at (x, y).
void showmsg(const char* text, int x, int y);
// Texts on rows one under the other from (x, y), each drawn as showmsg draws it, stepping
// over the head figures line; where the status texts go to the console, `echo` goes there
// in their place.
void showmsg_rows(std::span<const std::string> rows, int x, int y, const char* echo);
// How many such rows fit from y to the bottom of the screen.
int rows_below(int y);

// The head figures line (kHeadFiguresX, kHeadFiguresY), cut or padded to its full length so
// that it covers the line before it. Not echoed to the console. It may be drawn from another
// thread while a capture draws: the line shares no framebuffer word with the graph.
void show_head_figures(const char* text);

// 640x480 with 16 colours, cleared, "Tape now running, recording..." at the text column.
void start_display();

// Called right after each stored entry; `write_position` is just past the last entry.
// Draws the interval ending at every second entry at its TAP value (global `frequency`).
// Runs inside the timing window: plain stores into the framebuffer, nothing else.
void plot_step(PlotState& state, const uint8_t* write_position);

}  // namespace dubrec
