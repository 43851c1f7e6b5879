#include "display/tape_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/font.h"

namespace dubrec {
namespace {

// The project's colours by name, as palette.h numbers them.
enum Colour : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kDarkGrey = 8,
  kLightGrey = 7,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

// The colour of each mark, in the order of PulseMark.
constexpr uint8_t kMarkColours[kPulseMarks] = {kLightGrey, kLightGreen, kLightCyan,   kLightRed,
                                               kYellow,    kBlue,       kLightMagenta};
constexpr const char* kMarkNames[kPulseMarks] = {
    "other", "loads", "unknown", "does not load", "where it failed", "pause", "uncertain (-u)"};

constexpr int kCharWidth = 8;
constexpr int kLineHeight = 15;
constexpr int kTitleTop = 4;
constexpr int kPlotLeft = 72;
constexpr int kHistogramWidth = 300;
constexpr int kRightMargin = 8;
constexpr int kPanelGap = 28;
constexpr int kTimeAxisHeight = 28;
constexpr int kBarHeight = 10;
constexpr int kLabelRows = 3;
constexpr int kLegendHeight = 20;
constexpr int kKeyGap = 24;  // between the key's columns
constexpr int kMostKeyRows = 48;
constexpr int kLeastWidth = 320, kLeastHeight = 240, kMostSide = 8192;
// The dimmest shade a pulse is drawn in: a lone pulse among millions must still show.
constexpr int kFaintestShade = 5;
constexpr int kPauseShade = 3;

// A pulse without a mark of its own (or with one out of range) is drawn as `other`.
PulseMark mark_of(const TapePictureData& d, size_t i) {
  return i < d.marks.size() && d.marks[i] < kPulseMarks ? PulseMark(d.marks[i]) : PulseMark::other;
}

std::vector<Rgb> picture_palette() {
  std::vector<Rgb> p(kPalette.begin(), kPalette.end());
  for (uint8_t colour : kMarkColours) {
    Rgb full = kPalette[colour];
    for (int s = 0; s < kPictureShades; ++s) {
      double k = 0.2 + 0.8 * double(s) / (kPictureShades - 1);
      p.push_back({uint8_t(std::lround(full.r * k)), uint8_t(std::lround(full.g * k)),
                   uint8_t(std::lround(full.b * k))});
    }
  }
  return p;
}

class Canvas {
 public:
  explicit Canvas(IndexedImage& image) : im_(image) {}
  int width() const { return im_.width; }
  void plot(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < im_.width && y < im_.height)
      im_.pixels[size_t(y) * size_t(im_.width) + size_t(x)] = c;
  }
  void fill(int x, int y, int w, int h, uint8_t c) {
    for (int j = std::max(0, y); j < std::min(im_.height, y + h); ++j)
      for (int i = std::max(0, x); i < std::min(im_.width, x + w); ++i)
        im_.pixels[size_t(j) * size_t(im_.width) + size_t(i)] = c;
  }
  void hline(int x1, int x2, int y, uint8_t c, int step = 1) {
    for (int x = x1; x <= x2; x += step)
      plot(x, y, c);
  }
  void vline(int x, int y1, int y2, uint8_t c) {
    for (int y = y1; y <= y2; ++y)
      plot(x, y, c);
  }
  // Text with its top left at (x, y), in the 8x14 font; the background stays.
  void text(int x, int y, const std::string& s, uint8_t c) {
    for (unsigned char ch : s) {
      const uint8_t* rows = glyph_rows(GrFont_PC8x14, ch);
      for (int r = 0; r < GrFont_PC8x14.height; ++r)
        for (int b = 0; b < kCharWidth; ++b)
          if (rows[r] & (0x80 >> b)) plot(x + b, y + r, c);
      x += kCharWidth;
    }
  }

 private:
  IndexedImage& im_;
};

int text_width(const std::string& s) {
  return int(s.size()) * kCharWidth;
}

std::string clock_text(double seconds, bool tenths) {
  char buf[32];
  if (tenths) {
    long t = std::lround(seconds * 10);
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%ld", t / 600, t / 10 % 60, t % 10);
  } else {
    long s = std::lround(seconds);
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

// The longest pulse shown, when the caller leaves it open: a little above nearly all of the
// pulses that are no pause.
double chosen_top(const TapePictureData& d) {
  std::vector<uint32_t> histogram(1024);
  uint64_t n = 0;
  for (size_t i = 0; i < d.pulses.size(); ++i) {
    if (mark_of(d, i) == PulseMark::pause) continue;
    ++histogram[std::min<uint64_t>(d.pulses[i] / 8, histogram.size() - 1)];
    ++n;
  }
  uint64_t seen = 0;
  for (size_t u = 0; u < histogram.size(); ++u) {
    seen += histogram[u];
    if (seen * 1000 >= n * 999) return std::max(32.0, double(u + 1) * 1.15);
  }
  return 128;
}

PictureLayout layout_of(const TapePictureData& d, uint64_t total_cycles) {
  PictureLayout l;
  l.plot_left = kPlotLeft;
  l.plot_top = kTitleTop + kLineHeight * int(std::max<size_t>(d.title.size(), 1)) + 20;
  l.histogram_width = std::clamp(d.width / 5, 120, kHistogramWidth);
  l.histogram_left = d.width - kRightMargin - l.histogram_width;
  l.plot_width = std::max(64, l.histogram_left - kPanelGap - l.plot_left);
  int below = kTimeAxisHeight + kBarHeight + 2 + kLabelRows * kLineHeight + 6 + kLegendHeight;
  l.plot_height = std::max(64, d.height - l.plot_top - below - 4);
  l.strip_top = l.plot_top + l.plot_height + kTimeAxisHeight;
  l.strip_height = kBarHeight + 2 + kLabelRows * kLineHeight;
  l.from_cycles = std::min(d.from_cycles, total_cycles);
  l.to_cycles = d.to_cycles && d.to_cycles <= total_cycles ? d.to_cycles : total_cycles;
  if (l.to_cycles <= l.from_cycles) l.to_cycles = l.from_cycles + 1;
  l.top_units = std::clamp(d.top_units > 0 ? d.top_units : chosen_top(d), 16.0, 2048.0);
  return l;
}

uint64_t total_of(std::span<const uint64_t> pulses) {
  uint64_t t = 0;
  for (uint64_t p : pulses)
    t += p;
  return t;
}

// TAP files hold whole units, so the plot counts pulses by unit: a cell is a column and one
// unit of length, drawn over the rows of that unit. Each cell keeps its count and the
// strongest mark of its pulses; the pulses of thin columns are kept as dots.
struct PlotCells {
  int units = 0;  // cells of a column; the top one takes every longer pulse too
  std::vector<uint32_t> counts;
  std::vector<uint8_t> marks;
  std::vector<uint32_t> column_pulses;
  struct Dot {
    int x, unit;
    uint8_t mark;
  };
  std::vector<Dot> dots;
  std::vector<uint8_t> pause_columns;  // 1 where a pause passes
};

int unit_of(uint64_t cycles, int units) {
  return int(std::min<uint64_t>(cycles / 8, uint64_t(units - 1)));
}

int cell_units(const PictureLayout& l) {
  return std::max(1, int(std::ceil(l.top_units)));
}

// The rows of the plot that a unit of length covers: from `top` down to `bottom`.
struct UnitRows {
  int top, bottom;
};
UnitRows rows_of_unit(const PictureLayout& l, int unit) {
  int bottom = l.row_of(unit);
  int top = std::min(bottom, l.row_of(unit + 1) + 1);
  return {top, bottom};
}

struct PulseWalk {
  const TapePictureData& d;
  const PictureLayout& l;
  double columns_per_cycle;
  template <typename F>
  void each(F&& f) const {
    uint64_t t = 0;
    for (size_t i = 0; i < d.pulses.size(); ++i) {
      uint64_t start = t;
      t += d.pulses[i];
      if (t <= l.from_cycles) continue;
      if (start >= l.to_cycles) break;
      f(i, start, t);
    }
  }
  int column(uint64_t cycles) const {
    if (cycles <= l.from_cycles) return 0;
    int x = int(double(cycles - l.from_cycles) * columns_per_cycle);
    return std::min(x, l.plot_width - 1);
  }
};

PlotCells count_cells(const TapePictureData& d, const PictureLayout& l) {
  PlotCells c;
  c.units = cell_units(l);
  size_t w = size_t(l.plot_width), h = size_t(c.units);
  c.counts.assign(w * h, 0);
  c.marks.assign(w * h, 0);
  c.column_pulses.assign(w, 0);
  c.pause_columns.assign(w, 0);
  PulseWalk walk{d, l, double(l.plot_width) / double(l.to_cycles - l.from_cycles)};
  auto is_pause = [&](size_t i) { return mark_of(d, i) == PulseMark::pause; };
  walk.each([&](size_t i, uint64_t start, uint64_t end) {
    if (is_pause(i)) {
      for (int x = walk.column(start); x <= walk.column(end); ++x)
        c.pause_columns[size_t(x)] = 1;
    } else if (start >= l.from_cycles) {
      ++c.column_pulses[size_t(walk.column(start))];
    }
  });
  walk.each([&](size_t i, uint64_t start, uint64_t) {
    if (is_pause(i) || start < l.from_cycles) return;
    int x = walk.column(start);
    int unit = unit_of(d.pulses[i], c.units);
    if (c.column_pulses[size_t(x)] <= kDotColumnPulses) {
      c.dots.push_back({x, unit, uint8_t(mark_of(d, i))});
      return;
    }
    size_t cell = size_t(unit) * w + size_t(x);
    ++c.counts[cell];
    c.marks[cell] = std::max(c.marks[cell], uint8_t(mark_of(d, i)));
  });
  return c;
}

void draw_plot(Canvas& cv, const TapePictureData& d, const PictureLayout& l) {
  PlotCells c = count_cells(d, l);
  for (int x = 0; x < l.plot_width; ++x)
    if (c.pause_columns[size_t(x)])
      cv.fill(l.plot_left + x, l.plot_top, 1, l.plot_height,
              mark_index(PulseMark::pause, kPauseShade));
  uint32_t most = *std::max_element(c.counts.begin(), c.counts.end());
  double scale =
      most > 1 ? double(kPictureShades - 1 - kFaintestShade) / std::log(double(most)) : 0.0;
  for (int u = 0; u < c.units; ++u) {
    UnitRows rows = rows_of_unit(l, u);
    for (int x = 0; x < l.plot_width; ++x) {
      size_t cell = size_t(u) * size_t(l.plot_width) + size_t(x);
      uint32_t n = c.counts[cell];
      if (n == 0) continue;
      PulseMark mark = PulseMark(c.marks[cell]);
      // A fault or an uncertain pulse is news however few there are: it stands out as a
      // dot, drawn after the rest.
      if (mark >= PulseMark::fault && mark != PulseMark::pause) {
        c.dots.push_back({x, u, c.marks[cell]});
        continue;
      }
      int shade = kFaintestShade + int(std::lround(std::log(double(n)) * scale));
      cv.fill(l.plot_left + x, rows.top, 1, rows.bottom - rows.top + 1,
              mark_index(mark, std::min(shade, kPictureShades - 1)));
    }
  }
  // Lower marks first, so that a fault or an uncertain pulse lies on top.
  std::stable_sort(
      c.dots.begin(), c.dots.end(),
      [](const PlotCells::Dot& a, const PlotCells::Dot& b) { return a.mark < b.mark; });
  for (const PlotCells::Dot& dot : c.dots) {
    UnitRows rows = rows_of_unit(l, dot.unit);
    int x1 = std::max(0, dot.x - 1), x2 = std::min(l.plot_width - 1, dot.x + 1);
    cv.fill(l.plot_left + x1, rows.top, x2 - x1 + 1, std::max(rows.bottom - rows.top + 1, 2),
            mark_index(PulseMark(dot.mark), kPictureShades - 1));
  }
}

// A step between length ticks that leaves room for their labels.
int units_step(const PictureLayout& l) {
  for (int step : {2, 4, 8, 16, 32, 64, 128, 256})
    if (double(step) * l.plot_height / l.top_units >= 22) return step;
  return 512;
}

void draw_frame(Canvas& cv, const PictureLayout& l) {
  int right = l.plot_left + l.plot_width, bottom = l.plot_top + l.plot_height;
  cv.hline(l.plot_left - 1, right, l.plot_top - 1, kDarkGrey);
  cv.hline(l.plot_left - 1, right, bottom, kDarkGrey);
  cv.vline(l.plot_left - 1, l.plot_top - 1, bottom, kDarkGrey);
  cv.vline(right, l.plot_top - 1, bottom, kDarkGrey);
  int step = units_step(l);
  for (int u = step; u < l.top_units; u += step) {
    int y = l.row_of(u);
    cv.hline(l.plot_left - 5, l.plot_left - 2, y, kLightGrey);
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%02X", unsigned(u));
    cv.text(l.plot_left - 8 - text_width(buf), y - 7, buf, kLightGrey);
  }
  cv.text(4, l.plot_top - kLineHeight - 1, "units", kLightGrey);
}

double tick_step(double seconds, int columns) {
  static const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,   2,    5,    10,
                                 15,   30,   60,   120, 300, 600, 900, 1800, 3600, 7200};
  for (double s : steps)
    if (seconds / s <= double(columns) / 80) return s;
  return 14400;
}

void draw_time_axis(Canvas& cv, const TapePictureData& d, const PictureLayout& l) {
  double hz = d.clock_hz ? double(d.clock_hz) : 1.0;
  double from = double(l.from_cycles) / hz, to = double(l.to_cycles) / hz;
  double step = tick_step(to - from, l.plot_width);
  bool tenths = step < 1;
  int y = l.plot_top + l.plot_height + 1;
  for (double t = std::ceil(from / step - 1e-6) * step; t <= to + 1e-6; t += step) {
    int x = l.plot_left + l.column_of(uint64_t(std::llround(t * hz)));
    cv.vline(x, y, y + 4, kLightGrey);
    std::string label = clock_text(t, tenths);
    int lx = std::clamp(x - text_width(label) / 2, 0, cv.width() - text_width(label));
    cv.text(lx, y + 7, label, kLightGrey);
  }
}

// The bars of the spans, and their labels in rows under them: each label in the first row
// where it does not run into the one before; one too wide for its span gives way to a
// number, explained in the key.
struct StripKey {
  std::vector<std::string> entries;  // "12 Novaload "GAME" BAD"
};

StripKey draw_strip(Canvas& cv, const TapePictureData& d, const PictureLayout& l) {
  auto clip = [&](uint64_t c) { return std::clamp(c, l.from_cycles, l.to_cycles); };
  for (const PictureSpan& s : d.spans) {
    if (s.end_cycles <= l.from_cycles || s.start_cycles >= l.to_cycles) continue;
    int x1 = l.column_of(clip(s.start_cycles)), x2 = l.column_of(clip(s.end_cycles));
    // A gap of a column before each bar that has room for one: blocks that follow each other
    // closely stay apart.
    if (x2 - x1 >= 4) ++x1;
    cv.fill(l.plot_left + x1, l.strip_top, std::max(1, x2 - x1), kBarHeight,
            mark_index(s.mark, kPictureShades - 1));
  }
  StripKey key;
  int row_end[kLabelRows];
  std::fill(std::begin(row_end), std::end(row_end), -kLineHeight);
  int label_top = l.strip_top + kBarHeight + 2;
  for (const PictureLabel& lb : d.labels) {
    if (lb.end_cycles <= l.from_cycles || lb.start_cycles >= l.to_cycles) continue;
    int x1 = l.column_of(clip(lb.start_cycles)), x2 = l.column_of(clip(lb.end_cycles));
    std::string text = lb.text;
    if (text_width(text) > x2 - x1 + 1) {
      if (lb.key.empty()) continue;
      text = std::to_string(key.entries.size() + 1);
      key.entries.push_back(text + " " + lb.key);
    }
    int w = text_width(text);
    // Under the middle of a span too narrow for its text, else at its start.
    int x = w > x2 - x1 + 1 ? (x1 + x2) / 2 - w / 2 : x1;
    x = std::clamp(x, 0, l.plot_width - w);
    uint8_t colour = kMarkColours[size_t(lb.mark)];
    for (int r = 0; r < kLabelRows; ++r) {
      if (x <= row_end[r] + kCharWidth / 2) continue;
      int y = label_top + r * kLineHeight;
      cv.vline(l.plot_left + std::clamp((x1 + x2) / 2, 0, l.plot_width - 1),
               l.strip_top + kBarHeight, y, kDarkGrey);
      cv.text(l.plot_left + x, y, text, colour);
      row_end[r] = x + w;
      break;
    }
  }
  return key;
}

int draw_legend(Canvas& cv, const PictureLayout& l) {
  int y = l.strip_top + l.strip_height + 6;
  int x = l.plot_left;
  for (size_t m = 0; m < kPulseMarks; ++m) {
    cv.fill(x, y + 2, 12, 10, mark_index(PulseMark(m), kPictureShades - 1));
    cv.text(x + 16, y, kMarkNames[m], kLightGrey);
    x += 16 + text_width(kMarkNames[m]) + 24;
  }
  return y + kLegendHeight;
}

// The key in as many columns as its longest entry leaves room for; an entry longer than
// the width of the picture is cut, with a '~' at its end.
struct KeyColumns {
  int columns, rows, width;
};
KeyColumns key_columns(const StripKey& key, int width) {
  size_t longest = 0;
  for (const std::string& e : key.entries)
    longest = std::max(longest, e.size());
  int column = int(longest) * kCharWidth + kKeyGap;
  int columns = std::clamp((width - 8) / std::max(column, 1), 1, 8);
  int rows = int((key.entries.size() + size_t(columns) - 1) / size_t(columns));
  return {columns, rows, std::min(column, width - 8)};
}

// A tape of thousands of short blocks would make the picture endless: past this many rows
// the key refers to the report.
void limit_key(StripKey& key, int width) {
  size_t total = key.entries.size();
  // The line that says so may be the longest and leave room for fewer columns: so until
  // the rows fit.
  for (KeyColumns k = key_columns(key, width); k.rows > kMostKeyRows; k = key_columns(key, width)) {
    size_t kept = std::min(key.entries.size() - 1, size_t(kMostKeyRows * k.columns - 1));
    key.entries.resize(kept);
    key.entries.push_back("and " + std::to_string(total - kept) + " more: see the report");
  }
}

void draw_key(Canvas& cv, const StripKey& key, int top, int width) {
  KeyColumns k = key_columns(key, width);
  size_t chars = size_t(std::max(2, (k.width - kKeyGap) / kCharWidth));
  for (size_t i = 0; i < key.entries.size(); ++i) {
    int column = int(i) / k.rows, row = int(i) % k.rows;
    std::string s = key.entries[i];
    if (s.size() > chars) s = s.substr(0, chars - 1) + "~";
    cv.text(8 + column * k.width, top + row * kLineHeight, s, kLightGrey);
  }
}

// The histogram of the whole tape on the plot's scale of lengths, pauses left out, its
// bars on a logarithmic scale so that small peaks show beside the pilot's.
void draw_histogram(Canvas& cv, const TapePictureData& d, const PictureLayout& l) {
  int units = cell_units(l);
  std::vector<uint64_t> counts(size_t(units), 0);
  for (size_t i = 0; i < d.pulses.size(); ++i)
    if (mark_of(d, i) != PulseMark::pause) ++counts[size_t(unit_of(d.pulses[i], units))];
  uint64_t most = *std::max_element(counts.begin(), counts.end());
  int room = l.histogram_width - 64;  // the rest for the levels' labels
  for (int u = 0; u < units; ++u) {
    uint64_t n = counts[size_t(u)];
    if (n == 0) continue;
    int w = most > 1
                ? int(std::lround(double(room) * std::log1p(double(n)) / std::log1p(double(most))))
                : room;
    UnitRows rows = rows_of_unit(l, u);
    cv.fill(l.histogram_left, rows.top, std::max(1, w), rows.bottom - rows.top + 1, kLightGrey);
  }
  cv.vline(l.histogram_left - 1, l.plot_top - 1, l.plot_top + l.plot_height, kDarkGrey);
  cv.hline(l.histogram_left - 1, l.histogram_left + l.histogram_width - 1,
           l.plot_top + l.plot_height, kDarkGrey);
  cv.text(l.histogram_left, l.plot_top - kLineHeight - 1, "whole tape", kLightGrey);
  for (const PictureLevel& lv : d.levels) {
    if (lv.units <= 0 || lv.units >= l.top_units) continue;
    int y = l.row_of(lv.units);
    uint8_t colour = lv.limit ? kDarkGrey : kWhite;
    cv.hline(l.histogram_left, l.histogram_left + room, y, colour, lv.limit ? 3 : 1);
    // A tick on the timeline's edge, so the bands can be read against it.
    cv.hline(l.plot_left + l.plot_width + 1, l.plot_left + l.plot_width + 5, y, colour);
    if (!lv.label.empty()) cv.text(l.histogram_left + room + 4, y - 7, lv.label, colour);
  }
}

void draw_texts(Canvas& cv, const TapePictureData& d, const PictureLayout& l) {
  for (size_t i = 0; i < d.title.size(); ++i)
    cv.text(8, kTitleTop + int(i) * kLineHeight, d.title[i], i == 0 ? kWhite : kLightGrey);
  int y = l.plot_top + l.plot_height + 6;
  for (const std::string& s : d.notes) {
    cv.text(l.histogram_left, y, s, kLightGrey);
    y += kLineHeight;
  }
}

}  // namespace

int PictureLayout::column_of(uint64_t cycles) const {
  if (cycles <= from_cycles) return 0;
  double x = double(cycles - from_cycles) * plot_width / double(to_cycles - from_cycles);
  return std::min(int(x), plot_width - 1);
}

int PictureLayout::row_of(double units) const {
  int up = int(units * plot_height / top_units);
  return plot_top + plot_height - 1 - std::clamp(up, 0, plot_height - 1);
}

TapePicture draw_tape_picture(const TapePictureData& given) {
  TapePictureData d = given;
  d.width = std::clamp(d.width, kLeastWidth, kMostSide);
  d.height = std::clamp(d.height, kLeastHeight, kMostSide);
  TapePicture p;
  uint64_t total = total_of(d.pulses);
  p.layout = layout_of(d, total);
  IndexedImage& im = p.image;
  im.width = d.width;
  im.palette = picture_palette();
  // The strip's numbers are known once it is laid out: it is drawn into a picture of the
  // least height first, and the picture grows for the key.
  im.height = d.height;
  im.pixels.assign(size_t(im.width) * size_t(im.height), kBlack);
  Canvas cv(im);
  draw_plot(cv, d, p.layout);
  draw_frame(cv, p.layout);
  draw_time_axis(cv, d, p.layout);
  draw_histogram(cv, d, p.layout);
  draw_texts(cv, d, p.layout);
  StripKey key = draw_strip(cv, d, p.layout);
  int key_top = draw_legend(cv, p.layout);
  limit_key(key, im.width);
  if (!key.entries.empty()) {
    int needed = key_top + key_columns(key, im.width).rows * kLineHeight + 4;
    if (needed > im.height) {
      im.height = needed;
      im.pixels.resize(size_t(im.width) * size_t(im.height), kBlack);
    }
    draw_key(cv, key, key_top, im.width);
  }
  return p;
}

}  // namespace dubrec
