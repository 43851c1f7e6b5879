// dubrec-check --picture as a process on real files: the PNG it writes is decoded and its
// pixels read back, the plot found by its frame and each pixel's mark by its palette index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/fixture_tapes.h"
#include "check/turbo/game.h"
#include "display/font.h"
#include "display/png_image.h"
#include "display/tape_picture.h"
#include "support/full_device.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/tap_fixture.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

constexpr uint32_t kClock = kTapClockHz[0][0];

double seconds_before(const std::vector<uint64_t>& pulses, size_t index) {
  uint64_t t = 0;
  for (size_t i = 0; i < index && i < pulses.size(); ++i)
    t += pulses[i];
  return double(t) / kClock;
}

// The fixture tapes, with the places the tests look at.
struct PictureFiles {
  TempDir dir;
  FixtureTape good, bad, odd;
  size_t odd_wave = 0;
  std::vector<uint64_t> turbo_bad;
  PictureFiles() {
    CbmTapeBuilder c64(kC64RomWaves, kClock, 0);
    c64.program("GAME", 0x1001, fixture_bytes(300, 1));
    good = c64.tape();
    write_tap_fixture(file("good.tap"), good.pulses, 1, 0, 0);
    bad = good;
    for (size_t copy : {2, 3})
      for (int bit : {0, 8})
        bad.swap_bit(copy, 50, bit);
    write_tap_fixture(file("bad.tap"), bad.pulses, 1, 0, 0);
    // One wave of no class in the first copy of the data: the repeat mends it.
    odd = good;
    odd_wave = odd.wave_index(2, 120, 5);
    odd.pulses[odd_wave] = 0x62 * 8;
    write_tap_fixture(file("odd.tap"), odd.pulses, 1, 0, 0);
    turbo_bad = turbo_game_tape(true);
    write_tap_fixture(file("turbo_bad.tap"), turbo_bad, 1, 0, 0);
    // Pulses 5000 and 5001 of the good tape, in the header's pilot, as dubrec -u lists them.
    write_file(file("good.u"),
               "# dubrec: pulses that blind spots of the PC may have put off\n"
               "5000 " +
                   std::to_string(seconds_before(good.pulses, 5000)) + " 40\n" + "5001 " +
                   std::to_string(seconds_before(good.pulses, 5001)) + " 40\n");
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  double length(const std::vector<uint64_t>& pulses) const {
    return seconds_before(pulses, pulses.size());
  }
};

const PictureFiles& files() {
  static const PictureFiles f;
  return f;
}

ProcessResult run_check(std::vector<std::string> args) {
  args.insert(args.begin(), DUBREC_CHECK_BIN);
  return run_process(args);
}

std::vector<std::string> with_files(std::vector<std::string> args) {
  for (std::string& a : args)
    if (a.find(".tap") != std::string::npos || a.find(".u") != std::string::npos)
      a = files().file(a);
  return args;
}

#ifdef DUBREC_HAVE_PNG

// The inside of the plot's frame, found by its dark grey lines.
struct Plot {
  int left = 0, top = 0, width = 0, height = 0;
};

constexpr uint8_t kFrame = 8;

bool find_plot(const PngImage& im, Plot& p) {
  auto at = [&](int x, int y) { return im.pixels[size_t(y) * im.width + size_t(x)]; };
  int y = int(im.height) / 3, x = 0;
  while (x < int(im.width) && at(x, y) != kFrame)
    ++x;
  int right = x + 1;
  while (right < int(im.width) && at(right, y) != kFrame)
    ++right;
  int top = 0;
  while (top < int(im.height) && at(x + 1, top) != kFrame)
    ++top;
  int bottom = top + 1;
  while (bottom < int(im.height) && at(x + 1, bottom) != kFrame)
    ++bottom;
  if (right >= int(im.width) || bottom >= int(im.height)) return false;
  p = {x + 1, top + 1, right - x - 1, bottom - top - 1};
  return p.width > 100 && p.height > 100;
}

// The marks of the pixels of the plot's columns x1..x2.
std::set<PulseMark> marks_in(const PngImage& im, const Plot& p, int x1, int x2) {
  std::set<PulseMark> marks;
  for (int x = std::max(x1, 0); x <= std::min(x2, p.width - 1); ++x)
    for (int y = 0; y < p.height; ++y) {
      uint8_t i = im.pixels[size_t(p.top + y) * im.width + size_t(p.left + x)];
      if (i >= kMarkIndexBase) marks.insert(PulseMark((i - kMarkIndexBase) / kPictureShades));
    }
  return marks;
}

struct Drawn {
  PngImage image;
  Plot plot;
  ProcessResult run;
};

// Draws with `args` into a fresh folder and reads the picture back.
void draw(const std::vector<std::string>& args, const TempDir& out, Drawn& d) {
  std::vector<std::string> a{"--picture", out.file("p.png")};
  a.insert(a.end(), args.begin(), args.end());
  d.run = run_check(a);
  std::string error;
  ASSERT_TRUE(read_indexed_png(out.file("p.png"), d.image, error)) << error << d.run.err;
  EXPECT_EQ(d.image.bit_depth, 8);
  ASSERT_TRUE(find_plot(d.image, d.plot));
}

// A place on the tape, and the marks its column must show and must not.
struct MarkCase {
  const char* name;
  std::vector<std::string> args;  // the file names are completed from the fixtures
  std::function<double(const PictureFiles&)> seconds;
  std::function<double(const PictureFiles&)> tape_seconds;
  std::set<PulseMark> shown, not_shown;
};
void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureMarks : public testing::TestWithParam<MarkCase> {};

TEST_P(PictureMarks, ShowWhatTheCheckMadeOfEachPlace) {
  const MarkCase& c = GetParam();
  TempDir out;
  Drawn d;
  draw(with_files(c.args), out, d);
  if (HasFatalFailure()) return;
  double at = c.seconds(files()), length = c.tape_seconds(files());
  int x = int(at / length * d.plot.width);
  // The column and its neighbours: a time falls into one of them whatever the rounding.
  std::set<PulseMark> seen = marks_in(d.image, d.plot, x - 1, x + 1);
  for (PulseMark m : c.shown)
    EXPECT_TRUE(seen.count(m)) << "mark " << int(m) << " not at " << at << " s (column " << x
                               << ")";
  for (PulseMark m : c.not_shown)
    EXPECT_FALSE(seen.count(m)) << "mark " << int(m) << " at " << at << " s (column " << x << ")";
}

auto at_byte(FixtureTape PictureFiles::*tape, size_t copy, size_t byte) {
  return [=](const PictureFiles& f) {
    return seconds_before((f.*tape).pulses, (f.*tape).wave_index(copy, byte, 0));
  };
}
auto length_of(FixtureTape PictureFiles::*tape) {
  return [=](const PictureFiles& f) { return f.length((f.*tape).pulses); };
}

using M = PulseMark;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Tapes, PictureMarks, testing::Values(
    MarkCase{"bad_data_block_is_bad_at_its_broken_byte", {"bad.tap"},
             at_byte(&PictureFiles::bad, 2, 50), length_of(&PictureFiles::bad),
             {M::bad}, {M::good}},
    MarkCase{"its_header_before_it_is_good", {"bad.tap"},
             at_byte(&PictureFiles::bad, 0, 50), length_of(&PictureFiles::bad),
             {M::good}, {M::bad, M::fault}},
    MarkCase{"good_tape_is_good_in_its_data", {"good.tap"},
             at_byte(&PictureFiles::good, 3, 100), length_of(&PictureFiles::good),
             {M::good}, {M::bad, M::fault, M::uncertain}},
    MarkCase{"uncertain_list_marks_its_pulses", {"--uncertain", "good.u", "good.tap"},
             [](const PictureFiles& f) { return seconds_before(f.good.pulses, 5000); },
             length_of(&PictureFiles::good), {M::uncertain}, {M::bad}},
    MarkCase{"without_the_list_nothing_is_uncertain", {"good.tap"},
             [](const PictureFiles& f) { return seconds_before(f.good.pulses, 5000); },
             length_of(&PictureFiles::good), {M::good}, {M::uncertain}},
    MarkCase{"pause_between_header_and_data", {"good.tap"},
             [](const PictureFiles& f) {
               const std::vector<uint64_t>& p = f.good.pulses;
               size_t longest = size_t(std::max_element(p.begin(), p.end()) - p.begin());
               return seconds_before(p, longest) + double(p[longest]) / kClock / 2; },
             length_of(&PictureFiles::good), {M::pause}, {M::bad}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The tape time of the first "at m:ss.s" in the report's line that starts with `start`.
double report_time(const std::string& report, const std::string& start) {
  std::string line = line_starting(report, start);
  size_t at = line.find(" at ");
  unsigned m = 0;
  double s = 0;
  if (at == std::string::npos || std::sscanf(line.c_str() + at, " at %u:%lf", &m, &s) != 2)
    return -1;
  return m * 60 + s;
}

TEST(PictureMarks, TurboBlockThatDoesNotLoadIsBadWhereTheReportPutsIt) {
  TempDir out;
  Drawn d;
  draw({files().file("turbo_bad.tap")}, out, d);
  if (HasFatalFailure()) return;
  double length = files().length(files().turbo_bad);
  double bad = report_time(d.run.out, "    Novaload \"GAME\"");
  double good = report_time(d.run.out, "    Freeload");
  ASSERT_GT(bad, 0) << d.run.out;
  ASSERT_GT(good, 0) << d.run.out;
  auto column = [&](double s) { return int((s + 0.3) / length * d.plot.width); };
  EXPECT_TRUE(marks_in(d.image, d.plot, column(bad), column(bad)).count(M::bad));
  std::set<PulseMark> freeload = marks_in(d.image, d.plot, column(good), column(good));
  EXPECT_TRUE(freeload.count(M::good));
  EXPECT_FALSE(freeload.count(M::bad));
}

// The text of `length` cells from (x, y), read against the glyphs of the font: ink is any
// colour but black; '?' where no glyph matches.
std::string text_at(const PngImage& im, int x, int y, int length) {
  std::string s;
  for (int c = 0; c < length; ++c) {
    char found = '?';
    for (int code = 0x20; code <= 0x7E && found == '?'; ++code) {
      const uint8_t* rows = glyph_rows(GrFont_PC8x14, uint8_t(code));
      bool same = true;
      for (int r = 0; r < GrFont_PC8x14.height && same; ++r)
        for (int b = 0; b < 8 && same; ++b) {
          int px = x + c * 8 + b, py = y + r;
          bool ink = px < int(im.width) && py < int(im.height) &&
                     im.pixels[size_t(py) * im.width + size_t(px)] != 0;
          same = ink == bool(rows[r] & (0x80 >> b));
        }
      if (same) found = char(code);
    }
    s += found;
  }
  return s;
}

// The first row from which `text` stands at column x.
int row_of_text(const PngImage& im, int x, const std::string& text) {
  for (int y = 0; y + 14 <= int(im.height); ++y)
    if (text_at(im, x, y, 1) == text.substr(0, 1) && text_at(im, x, y, int(text.size())) == text)
      return y;
  return -1;
}

TEST(PictureStrip, NamesTooLongForTheirBlocksAreNumberedAndExplainedInTheKey) {
  TempDir out;
  Drawn d;
  draw({files().file("turbo_bad.tap")}, out, d);
  if (HasFatalFailure()) return;
  // The key, left under the strip, numbers the turbo lines of the report as they are.
  std::string line = line_starting(d.run.out, "    Novaload \"GAME\"").substr(4);
  ASSERT_FALSE(line.empty()) << d.run.out;
  bool found = false;
  for (int n = 1; n < 20 && !found; ++n)
    found = row_of_text(d.image, 8, std::to_string(n) + " " + line) >= 0;
  EXPECT_TRUE(found) << "no key line for: " << line;
  // The title is the report's first line.
  std::string first = d.run.out.substr(0, d.run.out.find('\n'));
  EXPECT_EQ(text_at(d.image, 8, 4, int(first.size())), first);
}

// The labels of the time axis stand under their times, written as the report writes them.
TEST(PictureTimeAxis, LabelsStandUnderTheirTapeTimes) {
  TempDir out;
  Drawn d;
  draw({"--from", "0:04", "--to", "20", files().file("good.tap")}, out, d);
  if (HasFatalFailure()) return;
  int y = d.plot.top + d.plot.height + 8;
  for (int second : {6, 10, 16, 20}) {
    char label[8];
    std::snprintf(label, sizeof label, "0:%02d", second);
    int centre = -1;
    for (int x = 0; x + 32 <= int(d.image.width) && centre < 0; ++x)
      if (text_at(d.image, x, y, 4) == label) centre = x + 16;
    int want = d.plot.left + (second - 4) * d.plot.width / 16;
    EXPECT_NEAR(centre, want, 2) << label;
  }
}

// The command the report gives under a block that does not load, as its words.
std::vector<std::string> close_up_words(const std::string& report) {
  std::string line = line_starting(report, "    close up: dubrec-check ");
  std::vector<std::string> words;
  size_t at = line.find("dubrec-check ");
  if (at == std::string::npos) return words;
  std::istringstream in(line.substr(at + 13));
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

TEST(PictureCloseUp, TheReportsCommandDrawsTheBadBlockAcrossThePicture) {
  ProcessResult report = run_check({files().file("bad.tap")});
  std::vector<std::string> words = close_up_words(report.out);
  ASSERT_EQ(words.size(), 7u) << report.out;
  ASSERT_EQ(words[0], "--picture");
  ASSERT_EQ(words[2], "--from");
  ASSERT_EQ(words[4], "--to");
  EXPECT_EQ(words[6], files().file("bad.tap"));
  TempDir out;
  Drawn d;
  draw({"--from", words[3], "--to", words[5], files().file("bad.tap")}, out, d);
  if (HasFatalFailure()) return;
  // The block (its pilot and both copies) fills all but the margins the command leaves.
  int bad_columns = 0;
  for (int x = 0; x < d.plot.width; ++x)
    bad_columns += marks_in(d.image, d.plot, x, x).count(M::bad) > 0;
  EXPECT_GT(bad_columns, d.plot.width * 3 / 4);
  EXPECT_LT(bad_columns, d.plot.width);
}

TEST(PictureCloseUp, ASingleWaveOfNoClassIsADotOfItsOwn) {
  const PictureFiles& f = files();
  double at = seconds_before(f.odd.pulses, f.odd_wave);
  TempDir out;
  Drawn d;
  draw({"--from", std::to_string(at - 0.25), "--to", std::to_string(at + 0.25), f.file("odd.tap")},
       out, d);
  if (HasFatalFailure()) return;
  // Half a second over the plot: a byte (20 waves, about 11 ms) is some 25 columns wide.
  int middle = d.plot.width / 2, byte = d.plot.width / 40;
  EXPECT_TRUE(marks_in(d.image, d.plot, middle - 2, middle + 2).count(M::fault));
  // Its dot stands high above the long waves, at its own length.
  PngImage top = d.image;
  Plot upper = d.plot;
  upper.height = d.plot.height / 10;
  EXPECT_TRUE(marks_in(top, upper, middle - 2, middle + 2).count(M::fault));
  EXPECT_FALSE(marks_in(top, upper, 0, middle - 3).count(M::fault));
  // Only the byte it broke is marked: the other waves of the copy all fit their classes.
  EXPECT_FALSE(marks_in(d.image, d.plot, 0, middle - 2 * byte).count(M::fault)) << d.run.out;
  EXPECT_FALSE(marks_in(d.image, d.plot, middle + 2 * byte, d.plot.width - 1).count(M::fault));
  // The copy is bad, and the file loads from its repeat.
  EXPECT_EQ(d.run.exit_code, 0) << d.run.out;
}

TEST(PictureFiles, SeveralTapesGetAPictureEach) {
  TempDir out;
  ProcessResult r = run_check({"--picture", out.file("tape.png"), files().file("good.tap"),
                               files().file("bad.tap"), files().file("bad.tap")});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(list_dir(out.path()),
            (std::vector<std::string>{"tape-bad-2.png", "tape-bad.png", "tape-good.png"}));
  for (const char* name : {"tape-good.png", "tape-bad.png"}) {
    PngImage im;
    std::string error;
    EXPECT_TRUE(read_indexed_png(out.file(name), im, error)) << error;
    EXPECT_GE(im.width, 1000u);
  }
}

// A recording with blind spots: the report after it gives the command, and the command
// draws the recording with its uncertain pulses.
TEST(PictureAfterARecording, TheReportSaysHowAndTheCommandDrawsTheListToo) {
  TempDir dir;
  ProcessResult rec = run_sim(dir, {"--stalls", "20:2000"}, {"-u", "spots.txt", "game.tap"});
  ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
  std::string line = line_starting(rec.out, "The whole tape as a picture: ");
  ASSERT_EQ(
      line,
      "The whole tape as a picture: dubrec-check --picture game-tape.png --uncertain spots.txt "
      "game.TAP")
      << rec.out;
  std::istringstream words(line.substr(line.find("dubrec-check ") + 13));
  std::vector<std::string> argv{DUBREC_CHECK_BIN};
  for (std::string w; words >> w;)
    argv.push_back(w);
  ProcessResult drawn = run_process(argv, in_dir(dir));
  EXPECT_NE(drawn.exit_code, 2) << drawn.err;
  PngImage im;
  std::string error;
  ASSERT_TRUE(read_indexed_png(dir.file("game-tape.png"), im, error)) << error;
  Plot plot;
  ASSERT_TRUE(find_plot(im, plot));
  EXPECT_TRUE(marks_in(im, plot, 0, plot.width - 1).count(M::uncertain));
}

TEST(PictureAfterARecording, WithoutAListTheCommandHasNone) {
  TempDir dir;
  ProcessResult rec = run_sim(dir, {}, {"game.tap"});
  ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
  EXPECT_EQ(line_starting(rec.out, "The whole tape as a picture: "),
            "The whole tape as a picture: dubrec-check --picture game-tape.png game.TAP")
      << rec.out;
}

#else

TEST(PictureAfterARecording, ABuildWithoutLibpngOffersNoPicture) {
  TempDir dir;
  ProcessResult rec = run_sim(dir, {}, {"game.tap"});
  ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
  EXPECT_EQ(rec.out.find("as a picture"), std::string::npos) << rec.out;
}

#endif  // DUBREC_HAVE_PNG

// The errors of the picture's options: one clear line, the exit code, and no file left.
struct PictureErrorCase {
  const char* name;
  std::vector<std::string> args;  // "OUT" is the picture in a fresh folder
  int exit_code;
  std::string err;
};
void PrintTo(const PictureErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureErrors : public testing::TestWithParam<PictureErrorCase> {};

TEST_P(PictureErrors, SayWhyAndLeaveNoFile) {
  const PictureErrorCase& c = GetParam();
#ifndef DUBREC_HAVE_PNG
  if (c.exit_code != 64) GTEST_SKIP() << "this build draws no pictures";
#endif
  TempDir out;
  write_file(out.file("bad.u"), "12 0.5 3\nnot-a-line\n");
  write_file(out.file("other.u"), "900000 300.0 3\n");
  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(a == "OUT"    ? out.file("p.png")
                   : a == "DIR"  ? out.path()
                   : a[0] == '@' ? out.file(a.substr(1))
                                 : with_files({a})[0]);
  ProcessResult r = run_check(args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  // One line of its own; a usage error has the usage text after it.
  EXPECT_EQ(r.err.rfind("dubrec-check: ", 0), 0u) << r.err;
  if (c.exit_code == 2) {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  for (const std::string& name : list_dir(out.path()))
    EXPECT_TRUE(name == "bad.u" || name == "other.u") << "left behind: " << name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Options, PictureErrors, testing::Values(
    PictureErrorCase{"list_that_is_not_there", {"--picture", "OUT", "--uncertain", "@none.u", "good.tap"}, 2,
                     "none.u: cannot open: No such file or directory"},
    PictureErrorCase{"list_with_a_bad_line", {"--picture", "OUT", "--uncertain", "@bad.u", "good.tap"}, 2,
                     "bad.u:2: expected '<pulse index> <tape time in s> <uncertainty in TAP units>'"},
    PictureErrorCase{"list_of_another_recording", {"--picture", "OUT", "--uncertain", "@other.u", "good.tap"}, 2,
                     "other.u: pulse 900000 is not in"},
    PictureErrorCase{"range_beyond_the_tape", {"--picture", "OUT", "--from", "5:00", "good.tap"}, 2,
                     "good.tap: --from 300.0 lies beyond the end of the tape, at 0:"},
    PictureErrorCase{"folder_that_is_not_there", {"--picture", "@no/such/folder/p.png", "good.tap"}, 2,
                     "cannot create "},
    PictureErrorCase{"picture_named_as_a_folder", {"--picture", "DIR", "good.tap"}, 2,
                     "cannot write /tmp/"},
    PictureErrorCase{"to_before_from", {"--picture", "OUT", "--from", "12", "--to", "0:11.5", "good.tap"}, 64,
                     "dubrec-check: --to must lie after --from"},
    PictureErrorCase{"time_that_is_no_time", {"--picture", "OUT", "--from", "ten", "good.tap"}, 64,
                     "--from wants a tape time in seconds (75.2) or as m:ss.s (1:15.2), not 'ten'"},
    PictureErrorCase{"from_without_picture", {"--from", "3", "good.tap"}, 64,
                     "--from, --to and --uncertain go with --picture"},
    PictureErrorCase{"one_list_for_two_tapes", {"--picture", "OUT", "--uncertain", "@bad.u", "good.tap", "bad.tap"}, 64,
                     "--uncertain belongs to one recording"},
    PictureErrorCase{"picture_over_its_tape", {"--picture", "good.tap", "good.tap"}, 64,
                     "would overwrite the TAP file"},
    PictureErrorCase{"picture_without_a_name", {"good.tap", "--picture"}, 64,
                     "dubrec-check: --picture needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

#ifdef DUBREC_HAVE_PNG
// A disk that fills up while the picture is written: the file size limit of the process,
// its signal ignored, makes the writes fail as they would.
TEST(PictureErrors, AWriteThatFailsHalfWayLeavesNothing) {
  TempDir out;
  ProcessOptions o;
  o.shell_prefix = "ulimit -f 4; trap '' XFSZ;";
  ProcessResult r = run_process(
      {DUBREC_CHECK_BIN, "--picture", out.file("p.png"), files().file("turbo_bad.tap")}, o);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("dubrec-check: cannot write " + out.file("p.png") + ": "), std::string::npos)
      << r.err;
  EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{});
  // The report was given all the same.
  EXPECT_NE(r.out.find("Novaload"), std::string::npos);
}

// A device in the picture's place stays as it was: nothing is written into it or over it.
TEST(PictureErrors, ADeviceInThePicturesPlaceIsLeftAlone) {
  TempDir out;
  ASSERT_TRUE(place_full_device(out.file("p.png")));
  ProcessResult r = run_check({"--picture", out.file("p.png"), files().file("good.tap")});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("cannot write " + out.file("p.png") + ": it is "), std::string::npos)
      << r.err;
  EXPECT_TRUE(is_full_device(out.file("p.png")));
  EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"p.png"});
}
#endif

TEST(PictureErrors, ATapeLeftIntactWhenThePictureWouldOverwriteIt) {
  std::string before = read_file(files().file("good.tap"));
  ProcessResult r = run_check({"--picture", files().file("good.tap"), files().file("good.tap")});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(read_file(files().file("good.tap")), before);
}

#ifndef DUBREC_HAVE_PNG
TEST(PictureErrors, ABuildWithoutLibpngSaysItCannotDraw) {
  TempDir out;
  ProcessResult r = run_check({"--picture", out.file("p.png"), files().file("good.tap")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "dubrec-check: this build cannot write pictures: it was built without libpng\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(list_dir(out.path()).empty());
}
#endif

}  // namespace
}  // namespace dubrec::test
