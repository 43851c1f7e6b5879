// The head figures of the whole program, through dubrec-sim: what a badly set head (jitter on
// every pulse) shows while the tape plays, on a terminal and on the screen, and what a log
// and a PC with blind spots get.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/units.h"
#include "display/font.h"
#include "display/png_image.h"
#include "display/screen_text.h"
#include "support/pseudo_terminal.h"
#include "support/sim_process.h"
#include "support/virtual_display.h"

namespace dubrec::test {
namespace {

// The demo tape is written at the C64 design lengths, $30, $42 and $56 TAP units.
constexpr double kDesignUnits[3] = {48, 66, 86};

struct HeadLine {
  double centre[3] = {}, spread[3] = {};
  double bad_percent = -1, best = -1;
};

// The last "Head ..." line a terminal showed; false when there is none with all three classes.
bool last_head_line(const std::string& shown, HeadLine& h, std::string& text) {
  size_t at = shown.rfind("Head ");
  if (at == std::string::npos) return false;
  text = shown.substr(at, shown.find_first_of("\r\n", at) - at);
  return std::sscanf(text.c_str(), "Head S%lf+-%lf M%lf+-%lf L%lf+-%lf bad %lf%% best+-%lf",
                     &h.centre[0], &h.spread[0], &h.centre[1], &h.spread[1], &h.centre[2],
                     &h.spread[2], &h.bad_percent, &h.best) == 8;
}

// The classes of the tape check after the recording, in TAP units: of its blocks, or where
// it found none, of its histogram.
bool check_classes(const std::string& out, double centre[3], double spread[3]) {
  size_t at = out.find("short $");
  if (at == std::string::npos) return false;
  return std::sscanf(out.c_str() + at,
                     "short $%*x (%lf +-%lf units, %*f +-%*f us), medium $%*x (%lf +-%lf "
                     "units, %*f +-%*f us), long $%*x (%lf +-%lf units",
                     &centre[0], &spread[0], &centre[1], &spread[1], &centre[2], &spread[2]) == 6;
}

struct Recording {
  ProcessResult result;
  std::string terminal;  // what the terminal showed, when standard output was one
};

Recording record(const TempDir& dir, const std::vector<std::string>& sim_args, bool on_terminal,
                 std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
  PseudoTerminal tty;
  ProcessOptions options = in_dir(dir, std::nullopt);
  options.env = std::move(env);
  if (on_terminal) {
    EXPECT_TRUE(tty.ok()) << "no pseudo-terminal";
    options.stdout_fd = tty.slave();
  }
  std::vector<std::string> sim = sim_args;
  sim.insert(sim.end(), {"--screenshot", "screen.png"});
  args.push_back("out");
  Recording r{run_process(sim_command(sim, args), options), {}};
  if (on_terminal) r.terminal = tty.output();
  return r;
}

#ifdef DUBREC_HAVE_PNG
// The figures line on the screen, or why it cannot be read.
std::string screen_figures(const TempDir& dir) {
  PngImage image;
  std::string error;
  if (!read_indexed_png(dir.file("screen.png"), image, error)) return error;
  return text_at(image.pixels, kHeadFiguresX, kHeadFiguresY, kHeadFiguresLength);
}
#endif

struct JitterCase {
  const char* name;
  const char* jitter;  // TAP units, as typed
  double units;
  std::vector<std::string> args;  // of dubrec, before the file name: the cable, the version
};

void PrintTo(const JitterCase& c, std::ostream* os) {
  *os << c.name;
}

class HeadFiguresOfAHead : public testing::TestWithParam<JitterCase> {};

// The spread of each class is the jitter given, within what a second of tape can tell: the
// timing adds up to 0.3 units (a pulse is timed to a unit), and 15% of the jitter covers the
// few hundred waves a class has in one second.
TEST_P(HeadFiguresOfAHead, TrackTheJitterOnTheTerminalAndOnTheScreenAsTheCheckDoes) {
  const JitterCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> sim{"--jitter", c.jitter};
  Recording r = record(dir, sim, true, c.args);
  std::vector<std::string> args = c.args;
  args.push_back("out");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << shell_line(sim_command(sim, args));

  HeadLine head;
  std::string line;
  ASSERT_TRUE(last_head_line(r.terminal, head, line)) << r.terminal;
  const double tolerance = 0.3 + 0.15 * c.units;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(head.spread[k], c.units, tolerance) << "class " << k << ": " << line;
    EXPECT_NEAR(head.centre[k], kDesignUnits[k], 0.5 + 0.1 * c.units)
        << "class " << k << ": " << line;
  }
  EXPECT_LT(head.bad_percent, 1.0) << line;
  EXPECT_NEAR(head.best, c.units, tolerance) << line;

  // What the user saw live is what the check says at the end.
  double centre[3], spread[3];
  ASSERT_TRUE(check_classes(r.terminal, centre, spread)) << r.terminal;
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(head.spread[k], spread[k], tolerance) << "class " << k << ": " << line;

  // One line, rewritten in place, and ended before the dialogue goes on.
  size_t first = r.terminal.find("Head ");
  EXPECT_EQ(r.terminal.substr(first - 1, 1), "\r") << r.terminal;
  size_t end_of_line = r.terminal.find('\n', first);
  EXPECT_EQ(r.terminal.find("Head ", end_of_line), std::string::npos) << r.terminal;
  EXPECT_EQ(r.terminal.find("Pulses recorded = "), end_of_line + 1) << r.terminal;

#ifdef DUBREC_HAVE_PNG
  std::string on_screen = line.substr(5);
  for (size_t p = on_screen.find("+-"); p != std::string::npos; p = on_screen.find("+-", p))
    on_screen.replace(p, 2, 1, kPlusMinusChar);
  on_screen.resize(size_t(kHeadFiguresLength), ' ');
  EXPECT_EQ(screen_figures(dir), on_screen);
#endif
}

INSTANTIATE_TEST_SUITE_P(Jitters, HeadFiguresOfAHead,
                         testing::Values(JitterCase{"none", "0", 0, {}},
                                         JitterCase{"one", "1", 1, {}},
                                         JitterCase{"two_and_a_half", "2.5", 2.5, {}},
                                         // Both edges stored: the waves run from fall to fall.
                                         JitterCase{"one_x1541", "1", 1, {"-x"}},
                                         JitterCase{"one_half_waves", "1", 1, {"-h"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadFigures, GrowWithTheJitter) {
  double last = -1;
  for (const char* jitter : {"0", "1", "2", "4"}) {
    TempDir dir;
    Recording r = record(dir, {"--jitter", jitter}, true);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    HeadLine head;
    std::string line;
    ASSERT_TRUE(last_head_line(r.terminal, head, line)) << r.terminal;
    EXPECT_GT(head.spread[0], last + 0.5) << "jitter " << jitter << ": " << line;
    last = head.spread[0];
  }
}

TEST(HeadFigures, ALogGetsNoneOfThemButTheScreenHasThem) {
  TempDir dir;
  Recording r = record(dir, {"--jitter", "1"}, false);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_EQ(r.result.out.find("Head "), std::string::npos) << r.result.out;
  EXPECT_EQ(r.result.out.find('\r'), std::string::npos) << r.result.out;
  EXPECT_NE(r.result.out.find("Tape now running, recording...\nPulses recorded = "),
            std::string::npos)
      << r.result.out;
#ifdef DUBREC_HAVE_PNG
  std::string on_screen = screen_figures(dir);
  EXPECT_EQ(on_screen.rfind("S48.0", 0), 0u) << on_screen;
  EXPECT_NE(on_screen.find(" bad "), std::string::npos) << on_screen;
#endif
}

TEST(HeadFigures, OnlyTheScreenHasThemWhereAWindowShowsIt) {
#ifndef DUBREC_HAVE_SDL
  GTEST_SKIP() << "built without the window";
#else
  if (!std::filesystem::exists(VirtualDisplay::kServer)) GTEST_SKIP() << "no Xvfb for a window";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  TempDir dir, support;
  // In a sanitizer build: SDL's display connection leaves a D-Bus connection that libdbus
  // keeps until the process ends.
  write_file(support.file("lsan.supp"), "leak:libdbus-1.so\n");
  Recording r =
      record(dir, {"--window", "--jitter", "1"}, true, {},
             {"DISPLAY=" + display.name(),
              "LSAN_OPTIONS=print_suppressions=0:suppressions=" + support.file("lsan.supp")});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.terminal;
  EXPECT_NE(r.terminal.find("Press <PLAY> on tape!"), std::string::npos) << r.terminal;
  EXPECT_EQ(r.terminal.find("Head "), std::string::npos) << r.terminal;
  EXPECT_EQ(r.terminal.find("Tape now running"), std::string::npos) << "no status line either";
#ifdef DUBREC_HAVE_PNG
  EXPECT_EQ(screen_figures(dir).rfind("S48.0", 0), 0u) << screen_figures(dir);
#endif
#endif
}

// Blind spots put pulses off by tens of units; the figures leave those pulses out, so that
// what they show is the head, not the PC.
TEST(HeadFigures, LeaveOutThePulsesOfBlindSpots) {
  const std::vector<std::string> head{"--jitter", "1", "--seed", "5"};
  TempDir quiet_dir, stalling_dir;
  Recording quiet = record(quiet_dir, head, true);
  std::vector<std::string> stalling_args = head;
  stalling_args.insert(stalling_args.end(), {"--stalls", "1000:200"});
  Recording stalling = record(stalling_dir, stalling_args, true);
  ASSERT_EQ(quiet.result.exit_code, 0) << quiet.result.err;
  ASSERT_EQ(stalling.result.exit_code, 0) << stalling.result.err;

  unsigned uncertain = 0;
  std::string timing = line_starting(stalling.terminal, "Timing: ");
  ASSERT_EQ(std::sscanf(timing.c_str(), "Timing: %u pulses may be off", &uncertain), 1)
      << stalling.terminal;
  EXPECT_GT(uncertain, 2000u) << "a PC that stalls often";

  HeadLine calm, busy;
  std::string calm_line, busy_line;
  ASSERT_TRUE(last_head_line(quiet.terminal, calm, calm_line)) << quiet.terminal;
  ASSERT_TRUE(last_head_line(stalling.terminal, busy, busy_line)) << stalling.terminal;
  double centre[3], spread[3];
  ASSERT_TRUE(check_classes(stalling.terminal, centre, spread)) << stalling.terminal;
  double worst_in_file = 0;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(busy.spread[k], calm.spread[k], 0.25)
        << "class " << k << ": " << busy_line << " / " << calm_line;
    worst_in_file = std::max(worst_in_file, spread[k] - calm.spread[k]);
  }
  EXPECT_GT(worst_in_file, 0.3) << "the file holds the spoiled pulses: " << timing;
  EXPECT_LT(busy.bad_percent, 1.0) << busy_line;
}

}  // namespace
}  // namespace dubrec::test
