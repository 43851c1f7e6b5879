// The real dubrec on a PC with one CPU that is busy with something else: the capture, the
// program's other threads (the head figures, the window) and a busy process all share that
// CPU. What the user watches while the tape plays must keep coming, if more slowly: the head
// figures on the terminal, the window's picture; and the tape's STOP still ends the
// recording. Once with the capture at SCHED_FIFO, giving its CPU away between edges, and
// once where the system grants no real-time priority, so that it runs at nice -20 and never
// sleeps.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/units.h"
#include "display/palette.h"
#include "display/screen_text.h"
#include "display/xwd_image.h"
#include "hw/linux/timing_window.h"
#include "realtime/one_cpu.h"
#include "realtime/standin_run.h"
#include "realtime/standin_tapes.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/virtual_display.h"
#include "tap/tap_reader.h"

namespace dubrec::realtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;
using test::ProcessOptions;
using test::TempDir;

// The tape holds about 6 s of signal, and the head figures are new every half second of it:
// about a dozen updates. Fewer than this many before the last stretch of the capture is no
// slowdown but a stop (a watch starved behind the capture showed one or two).
constexpr size_t kLeastUpdatesBeforeTheEnd = 4;
// The window's picture changes with every frame that shows new pulses, 50 a second, where
// the CPU allows; a capture at nice -20 leaves the window, the X server and the busy process
// about 1% of it together, a frame a second or so. A window that stopped shows one picture.
constexpr size_t kLeastPicturesBeforeTheEnd = 2;
constexpr auto kLastStretch = 1500ms;

// The last CPU this test may use, as a PC's only CPU.
int the_one_cpu() {
  return allowed_cpus_of_this_thread().back();
}

// `n` shell loops at nice 0 on `cpu`: the other work of the PC. They die with their objects,
// whatever ends the test.
std::vector<std::unique_ptr<ChildProcess>> busy_processes_on(int cpu, int n) {
  std::vector<std::unique_ptr<ChildProcess>> loops;
  for (int k = 0; k < n; ++k)
    loops.push_back(started_on(cpu, [] {
      return std::make_unique<ChildProcess>(
          std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"});
    }));
  return loops;
}

struct OneCpuCase {
  const char* name;
  const char* real_time;  // the stand-in's REAL_TIME: what the system grants
  int busy;               // busy processes beside dubrec
};

// A capture at nice -20 that had the CPU to itself left a watch at SCHED_IDLE beside it
// nothing for seconds at a time; beside two busy processes, now and then.
const OneCpuCase kTerminalCases[] = {
    {"at_sched_fifo_beside_a_busy_process", "allowed", 1},
    {"at_nice_minus_20_alone", "refused", 0},
    {"at_nice_minus_20_beside_a_busy_process", "refused", 1},
    {"at_nice_minus_20_beside_two_busy_processes", "refused", 2},
};
const OneCpuCase kWindowCases[] = {
    {"at_sched_fifo_beside_a_busy_process", "allowed", 1},
    {"at_nice_minus_20_beside_a_busy_process", "refused", 1},
};

void PrintTo(const OneCpuCase& c, std::ostream* os) {
  *os << c.name;
}

std::string case_name(const testing::TestParamInfo<OneCpuCase>& info) {
  return info.param.name;
}

// The stand-in's settings for the tape `tape_file`, a quick user and the C64S interface.
std::vector<std::string> settings_for(const std::string& tape_file, const OneCpuCase& c) {
  return {"DUBREC_STANDIN_TAPE=" + tape_file,
          "DUBREC_STANDIN_CABLE=c64s",
          "DUBREC_STANDIN_REPORT=report.txt",
          "DUBREC_STANDIN_REACTION_MS=100",
          "DUBREC_STANDIN_LEAD_IN_MS=1500",
          "DUBREC_STANDIN_TAIL_MS=200",
          std::string("DUBREC_STANDIN_REAL_TIME=") + c.real_time};
}

// What the stand-in and the file say of a recording that the tape's STOP ended: the tape
// played to its end, the system refused what the case says, and the TAP file holds the tape.
void expect_ended_by_the_tapes_stop(const TempDir& dir, const TapeSignal& tape,
                                    const OneCpuCase& c) {
  std::map<std::string, std::string> report = key_values(test::read_file(dir.file("report.txt")));
  EXPECT_EQ(report["passes_played"], "1");
  EXPECT_EQ(report["pass.0.edges_played"], report["pass.0.edges_on_tape"])
      << "the tape played to its end";
  EXPECT_EQ(report["real_time_refused"] != "0", std::string(c.real_time) == "refused")
      << report["real_time_refused"];
  TapReadResult recorded = read_tap_file(dir.file("rec.TAP"));
  ASSERT_TRUE(recorded.tap) << recorded.error;
  // A busy CPU may cost the capture stretches of waves, never most of them.
  EXPECT_GT(recorded.tap->pulses.size(), tape.pulses.size() / 10);
  EXPECT_LE(recorded.tap->pulses.size(), tape.pulses.size() + 2);
}

// When each piece of text came, by where it starts in all of it.
class Arrivals {
 public:
  void add(Clock::time_point at, const std::string& text) {
    starts_.push_back({all_.size(), at});
    all_ += text;
  }
  const std::string& text() const { return all_; }
  // When the text at `offset` came.
  Clock::time_point at(size_t offset) const {
    Clock::time_point when{};
    for (const auto& [start, t] : starts_)
      if (start <= offset) when = t;
    return when;
  }
  // When `what` first came; nullopt when it never did.
  std::optional<Clock::time_point> first(const std::string& what) const {
    size_t at_offset = all_.find(what);
    if (at_offset == std::string::npos) return std::nullopt;
    return at(at_offset);
  }

 private:
  std::vector<std::pair<size_t, Clock::time_point>> starts_;
  std::string all_;
};

class OneCpuTerminal : public testing::TestWithParam<OneCpuCase> {};

// On a terminal the head figures are one line, rewritten whenever a half second of tape has
// given new ones.
TEST_P(OneCpuTerminal, KeepsTheHeadFiguresComingUntilTheTapesStop) {
  TempDir dir;
  TapeSignal tape = medium_rom_tape();
  ASSERT_EQ(write_tap_v1(dir.file("tape.tap"), tape), "");
  test::PseudoTerminal tty;
  ASSERT_TRUE(tty.ok()) << "no pseudo-terminal";
  ProcessOptions options = with_standin(dir, settings_for(dir.file("tape.tap"), GetParam()));
  options.stdout_fd = tty.slave();

  const int cpu = the_one_cpu();
  auto busy = busy_processes_on(cpu, GetParam().busy);
  std::unique_ptr<ChildProcess> dubrec = started_on(cpu, [&] {
    return std::make_unique<ChildProcess>(std::vector<std::string>{DUBREC_BIN, "rec"}, options);
  });
  Arrivals shown;
  for (auto& piece : tty.pieces_until("Press any key", 60s))
    shown.add(piece.at, piece.text);
  test::ProcessResult r = dubrec->wait(60s);
  busy.clear();

  ASSERT_EQ(r.exit_code, 0) << shown.text() << r.err;
  std::optional<Clock::time_point> end = shown.first("Pulses recorded = ");
  ASSERT_TRUE(end) << shown.text();
  size_t updates = 0, before_the_end = 0;
  for (size_t at = shown.text().find("\rHead "); at != std::string::npos;
       at = shown.text().find("\rHead ", at + 1)) {
    ++updates;
    if (shown.at(at) < *end - kLastStretch) ++before_the_end;
  }
  EXPECT_GE(before_the_end, kLeastUpdatesBeforeTheEnd) << updates << " updates in all\n"
                                                       << shown.text();

  // The figures are the tape's: its short pulses are 48 TAP units long.
  size_t last = shown.text().rfind("\rHead ");
  ASSERT_NE(last, std::string::npos) << shown.text();
  double short_centre = 0;
  ASSERT_EQ(std::sscanf(shown.text().c_str() + last, "\rHead S%lf", &short_centre), 1)
      << shown.text();
  EXPECT_NEAR(short_centre, 48, 2) << shown.text();
  expect_ended_by_the_tapes_stop(dir, tape, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Captures, OneCpuTerminal, testing::ValuesIn(kTerminalCases), case_name);

using test::XTools;

std::string missing_for_the_window(XTools& tools) {
#ifndef DUBREC_HAVE_SDL
  return "built without SDL2: there is no window";
#endif
  return test::find_x_tools(tools);
}

test::ProcessResult x_client(const std::vector<std::string>& argv, const std::string& display) {
  ProcessOptions o;
  o.env = {"DISPLAY=" + display};
  return test::run_process_for(argv, o, 10s);
}

// One look at the window: when, what it showed (as screen colours), and the head figures
// in it.
struct Look {
  Clock::time_point at;
  std::vector<uint8_t> pixels;
  std::string figures;
};

// The window as palette indices, from the colours xwd dumped; nullopt when it is no whole
// screen.
std::optional<std::vector<uint8_t>> screen_of(const test::XwdImage& shot) {
  if (shot.width != uint32_t(kScreenWidth) || shot.height != uint32_t(kScreenHeight))
    return std::nullopt;
  std::vector<uint8_t> pixels(shot.pixels.size(), 0);
  for (size_t i = 0; i < pixels.size(); ++i)
    for (size_t c = 0; c < kPalette.size(); ++c)
      if (kPalette[c] == shot.pixels[i]) pixels[i] = uint8_t(c);
  return pixels;
}

std::optional<Look> look_at(const XTools& tools, const std::string& display,
                            const std::string& window, const std::string& dump) {
  Clock::time_point at = Clock::now();
  if (x_client({tools.xwd, "-silent", "-id", window, "-out", dump}, display).exit_code != 0)
    return std::nullopt;
  test::XwdImage shot;
  std::string error;
  if (!test::parse_xwd(test::read_file(dump), shot, error)) return std::nullopt;
  std::optional<std::vector<uint8_t>> pixels = screen_of(shot);
  if (!pixels) return std::nullopt;
  std::string figures = test::text_at(*pixels, kHeadFiguresX, kHeadFiguresY, kHeadFiguresLength);
  return Look{at, std::move(*pixels), std::move(figures)};
}

class OneCpuWindow : public testing::TestWithParam<OneCpuCase> {};

// The X server shares the one CPU as well, as on such a PC. The test looks at the window
// again and again while the tape plays; the picture must keep changing (the graph grows with
// every pulse) and show the head figures well before the end.
TEST_P(OneCpuWindow, KeepsDrawingUntilTheTapesStop) {
  XTools tools;
  std::string missing = missing_for_the_window(tools);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const int cpu = the_one_cpu();
  // -noreset: a bare server resets when its last client leaves and refuses connections
  // meanwhile; the test's own clients come and go.
  std::unique_ptr<ChildProcess> xvfb = started_on(cpu, [&] {
    return std::make_unique<ChildProcess>(std::vector<std::string>{tools.xvfb, "-displayfd", "1",
                                                                   "-noreset", "-nolisten", "tcp",
                                                                   "-screen", "0", "640x480x24"});
  });
  std::optional<std::string> number = xvfb->read_line(20s);
  ASSERT_TRUE(number) << "Xvfb did not start: " << xvfb->err();
  const std::string display = ":" + *number;

  TempDir dir, support;
  TapeSignal tape = medium_rom_tape();
  ASSERT_EQ(write_tap_v1(dir.file("tape.tap"), tape), "");
  ProcessOptions options = with_standin(dir, settings_for(dir.file("tape.tap"), GetParam()));
  // In a sanitizer build: SDL's display connection leaves a D-Bus connection that libdbus
  // keeps until the process ends.
  test::write_file(support.file("lsan.supp"), "leak:libdbus-1.so\n");
  options.env.push_back("DISPLAY=" + display);  // after with_standin's empty one: this counts
  options.env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                        support.file("lsan.supp"));

  auto busy = busy_processes_on(cpu, GetParam().busy);
  std::unique_ptr<ChildProcess> dubrec = started_on(cpu, [&] {
    return std::make_unique<ChildProcess>(std::vector<std::string>{DUBREC_BIN, "rec"}, options);
  });
  ASSERT_TRUE(dubrec->read_until_out("Press <PLAY> on tape!\n", 60s)) << dubrec->out();
  std::string window;
  for (auto until = Clock::now() + 20s; window.empty() && Clock::now() < until;) {
    test::ProcessResult found = x_client({tools.xdotool, "search", "--name", "^dubrec$"}, display);
    window = found.out.substr(0, found.out.find('\n'));
    if (window.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(window.empty()) << "no window named dubrec on " << display;

  // The first line after the prompt comes once the capture is over.
  auto capture_over = [&] {
    size_t prompt = dubrec->out().find("Press <PLAY> on tape!\n");
    return dubrec->out().find('\n', prompt + 22) != std::string::npos;
  };
  std::vector<Look> looks;
  while (!dubrec->read_until(capture_over, 10ms) && looks.size() < 1000)
    if (std::optional<Look> look = look_at(tools, display, window, dir.file("window.xwd")))
      looks.push_back(std::move(*look));
  ASSERT_TRUE(capture_over()) << dubrec->out();
  Clock::time_point end = Clock::now();
  // "Press any key": a key in the window ends the program (one pressed early waits in its
  // buffer).
  x_client({tools.xdotool, "key", "--window", window, "x"}, display);
  test::ProcessResult r = dubrec->wait(30s);
  busy.clear();
  ASSERT_EQ(r.exit_code, 0) << dubrec->out() << dubrec->err();

  size_t changes = 0;
  bool figures_shown = false;
  for (size_t k = 1; k < looks.size(); ++k) {
    if (looks[k].at >= end - kLastStretch) break;
    if (looks[k].pixels != looks[k - 1].pixels) ++changes;
    if (looks[k].figures.starts_with("S")) figures_shown = true;
  }
  EXPECT_GE(changes, kLeastPicturesBeforeTheEnd) << looks.size() << " looks at the window";
  EXPECT_TRUE(figures_shown) << "head figures on the screen: '"
                             << (looks.empty() ? "" : looks.back().figures) << "'";
  expect_ended_by_the_tapes_stop(dir, tape, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Captures, OneCpuWindow, testing::ValuesIn(kWindowCases), case_name);

}  // namespace
}  // namespace dubrec::realtime
