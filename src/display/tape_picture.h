// A picture of a whole tape (or a stretch of it) as pulse plots are read by tape people:
// time runs left to right, pulse length upwards, and each pixel column is a histogram of the
// pulses of its time slice, shaded by count. Pilots read as lines, data as bands, wow and
// flutter as bands that bend, a dropout as scatter. Beside it the histogram of the whole
// tape with the levels the caller names, under it the time axis and a strip of spans with
// labels.
//
// This layer knows pulses and marks, not what made them: the caller says what each pulse is
// (PulseMark) and which spans and levels to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/palette.h"

namespace dubrec {

// What a pulse is, in the order of precedence: where pulses of several marks share a pixel,
// the pixel shows the highest.
enum class PulseMark : uint8_t {
  other,      // in no span: gaps, stray noise
  good,       // in a block that loads
  unknown,    // in a stretch nothing recognised
  bad,        // in a block that does not load
  fault,      // where such a block went wrong: a bad byte, a wave of no class
  pause,      // a silence: too long to be a wave
  uncertain,  // the PC looked away while it passed: its length is not to be trusted
};
inline constexpr size_t kPulseMarks = 7;

// A bar of the strip under the timeline, in the colour of its mark.
struct PictureSpan {
  uint64_t start_cycles = 0, end_cycles = 0;
  PulseMark mark = PulseMark::good;
};

// A name in the strip, under the bars of what it names.
struct PictureLabel {
  uint64_t start_cycles = 0, end_cycles = 0;
  PulseMark mark = PulseMark::good;  // its text's colour
  std::string text;                  // drawn where it fits, else a number is
  std::string key;  // what the number stands for, in the key under the strip; empty: the
                    // label is left out where it does not fit
};

// A level across the histogram beside the timeline (and ticked on the timeline's edge).
struct PictureLevel {
  double units = 0;
  bool limit = false;  // a limit (drawn dotted) rather than a centre
  std::string label;   // drawn beside it, may be empty
};

struct TapePictureData {
  std::span<const uint64_t> pulses;  // cycles, the whole tape
  std::span<const uint8_t> marks;    // a PulseMark per pulse (same length as `pulses`)
  uint32_t clock_hz = 985248;
  uint64_t from_cycles = 0, to_cycles = 0;  // the stretch drawn; to 0: the whole tape
  double top_units = 0;                     // the longest pulse length shown; 0: chosen
  std::vector<PictureSpan> spans;           // in tape order
  std::vector<PictureLabel> labels;         // in tape order
  std::vector<PictureLevel> levels;
  std::vector<std::string> title;  // lines above the picture
  std::vector<std::string> notes;  // lines under the histogram
  // Pixels, taken as 320 x 240 where less and 8192 where more; the key under the strip may
  // make the picture taller than `height`.
  int width = 1600;
  int height = 600;
};

// An image of palette indices, row after row.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<Rgb> palette;
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The palette of the picture: the project's 16 colours at indices 0..15, then for each mark
// kPictureShades shades of its colour, the brightest last.
inline constexpr int kPictureShades = 16;
inline constexpr int kMarkIndexBase = 16;
inline constexpr uint8_t mark_index(PulseMark mark, int shade) {
  return uint8_t(kMarkIndexBase + int(mark) * kPictureShades + shade);
}

// Where things are, so that a reader of the picture (a test) can find them.
struct PictureLayout {
  int plot_left = 0, plot_top = 0, plot_width = 0, plot_height = 0;
  int strip_top = 0;  // the row of the span bars
  int strip_height = 0;
  int histogram_left = 0, histogram_width = 0;
  // The column of a time and the row of a pulse length, inside the plot.
  uint64_t from_cycles = 0, to_cycles = 0;
  double top_units = 0;
  int column_of(uint64_t cycles) const;
  int row_of(double units) const;
};

struct TapePicture {
  IndexedImage image;
  PictureLayout layout;
};

// The pulses of a column that are each drawn as a dot of their own, at most.
inline constexpr size_t kDotColumnPulses = 6;

TapePicture draw_tape_picture(const TapePictureData& data);

// The image as an 8-bit indexed PNG at `path`, written whole under another name first and
// then put in place: a failed write leaves no file and no part of one. False with the
// reason in `error`; without libpng always false.
bool save_indexed_png(const std::string& path, const IndexedImage& image, std::string& error);
// This build can write PNG files.
bool png_support();

}  // namespace dubrec
