// The simulated PC's clock, line schedule, console check and access log.
#include "hw/sim/sim_pc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/console.h"

namespace dubrec {
namespace {

// With the lines at rest both masks are set, 0x40 for read high and 0x20 for tape stopped, which
// makes 0x60; a running tape with read low gives 0.
constexpr uint16_t kStatus = 0x379;
constexpr uint8_t kC64sRead = 0x40;
constexpr uint8_t kC64sSense = 0x20;

TEST(SimClock, AccessesCostTheSetTimeAndDelayItsMilliseconds) {
  SimPc pc;
  EXPECT_EQ(pc.io_cost(), 1193u) << "1000 ns is 1193.182 units, nearest 1193";
  pc.set_io_cost_ns(2500);
  pc.inp(kStatus);
  pc.outp(0x37A, 0x04);
  // The converted cost is added once per access, hence twice sim_ns(2500) and not sim_ns(5000),
  // which could round differently.
  EXPECT_EQ(pc.now(), 2 * sim_ns(2500));
  pc.delay(500);
  EXPECT_EQ(pc.now(), 2 * sim_ns(2500) + 500ull * 1193182);
  // A delay moves the clock but does not count as an access.
  EXPECT_EQ(pc.access_count(), 2u);
}

TEST(SimClock, HelpersAreExactWhereTheUnitAllows) {
  // A unit is a thousandth of a timer tick, at 1193182 ticks a second. Seconds, milliseconds and
  // ticks therefore come out whole, while a microsecond is 1193.182 units and rounds to 1193.
  EXPECT_EQ(sim_seconds(1.0), 1193182000u);
  EXPECT_EQ(sim_ms(1), 1193182u);
  EXPECT_EQ(sim_ticks(65536), 65536000u);
  EXPECT_EQ(sim_us(1), 1193u);
  // 985248 cycles of a C64 PAL clock are one second, to the unit.
  EXPECT_EQ(sim_cycles(985248, 985248), sim_seconds(1.0));
  // Ten hours of cycles: no overflow, no drift.
  EXPECT_EQ(sim_cycles(985248ull * 36000, 985248), sim_seconds(36000.0));
  EXPECT_EQ(sim_half_cycles(3, 1), sim_seconds(1.5));
}

// Reads the C64S status at a given instant with a one-unit access cost, so the access
// lands exactly there.
uint8_t status_at(SimPc& pc, SimTime t) {
  // Instants must be asked for in rising order. The read itself moves the clock on by one unit, so
  // a call for t1 - 1 leaves it at t1 and the next call can still hit t1.
  pc.advance(t - pc.now());
  return pc.inp(kStatus);
}

TEST(LineScript, ChangesTakeEffectAtTheirExactUnit) {
  SimPc pc;
  pc.set_io_cost(1);
  // Neither instant is a whole number of 1000-unit ticks (t1 is 2386381), so a schedule that
  // rounded to ticks would fail the checks one unit before and at the change.
  const SimTime t1 = sim_ms(2) + 17, t2 = sim_ms(5) + 3;
  pc.script_lines({{t1, kLineLow, kSenseRunning}, {t2, kLineHigh, kSenseRunning}});
  EXPECT_EQ(pc.inp(kStatus) & 0x60, kC64sRead | kC64sSense) << "idle: high, stopped";
  EXPECT_EQ(status_at(pc, t1 - 1) & 0x60, 0x60);
  EXPECT_EQ(status_at(pc, t1) & 0x60, 0x00);
  EXPECT_EQ(status_at(pc, t2 - 1) & 0x60, 0x00);
  EXPECT_EQ(status_at(pc, t2) & 0x60, kC64sRead);
  EXPECT_EQ(status_at(pc, sim_seconds(100.0)) & 0x60, kC64sRead) << "last levels stay";
}

TEST(LineScript, LongScriptsPlayAcrossChunksWithoutLosingAChange) {
  SimPc pc;
  std::vector<LineChange> script;
  const size_t n = 3 * LineSchedule::kChunk + 5;
  // The idle read line is high and the first entry is low, so each entry flips the level and can
  // be counted.
  for (size_t i = 0; i < n; ++i)
    script.push_back({sim_us(10) * (i + 1), uint8_t(i % 2 ? kLineHigh : kLineLow), kSenseRunning});
  pc.script_lines(script);
  size_t changes = 0, i = 0;
  uint8_t last = pc.inp(kStatus) & kC64sRead;
  // Running 10 us past the last change leaves room for about ten more reads, so that change is
  // seen too.
  while (pc.now() < script.back().at + sim_us(10)) {
    uint8_t v = pc.inp(kStatus) & kC64sRead;
    if (v != last) {
      // Seen at the first access at or after the change (each access costs about 1 us).
      SimTime seen = pc.now() - pc.io_cost();
      ASSERT_GE(seen, script[i].at);
      ASSERT_LT(seen, script[i].at + pc.io_cost());
      ++changes, ++i;
      last = v;
    }
  }
  EXPECT_EQ(changes, n);
}

TEST(LineScript, UnorderedChangesAreRefused) {
  // This style runs the test program again for the death statement, so the lines before it are
  // executed a second time in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SimPc pc;
  EXPECT_DEATH(pc.script_lines({{100, 0, 0}, {99, 1, 0}}), "out of order");
}

// A source that has nothing to say until told: the shape of the virtual user.
class KeyPress : public LineSource {
 public:
  size_t fill(LineChange* out, size_t max) override {
    // Returning 0 means no plan for now; with max at 0 there is no room to write even one entry.
    if (!pending || max == 0) return 0;
    out[0] = *pending;
    // Without the reset, the same key press would be handed out again on the next call.
    pending.reset();
    return 1;
  }
  std::optional<LineChange> pending;
};

TEST(LineSource, NewPlansAreFetchedAfterLinesChanged) {
  SimPc pc;
  KeyPress user;
  pc.set_line_source(&user);
  pc.delay(100);
  EXPECT_EQ(pc.lines(), (LineLevels{kLineHigh, kSenseStopped}));
  user.pending = LineChange{pc.now() + sim_ms(300), kLineHigh, kSenseRunning};
  // The source had nothing to give earlier; this call makes the machine ask it again.
  pc.lines_changed();
  pc.delay(299);
  // This read costs about 1 us, so after the next delay the clock stands just past the 300 ms
  // mark.
  EXPECT_EQ(pc.inp(kStatus) & kC64sSense, kC64sSense);
  pc.delay(1);
  EXPECT_EQ(pc.inp(kStatus) & kC64sSense, 0);
}

TEST(SimConsole, HookSeesPromptsAndCanPressKeys) {
  SimPc pc;
  StringConsole console;
  ConsoleSinkScope sink(console);
  // console_out and the free inp below take no machine or console argument; the two scopes direct
  // them to these objects.
  MachineScope scope(pc);
  std::vector<std::string> seen;
  pc.set_console_hook([&](SimPc& p, Channel ch, std::string_view text) {
    seen.push_back(std::string(ch == Channel::out ? "out:" : "err:") + std::string(text));
    // The press is timed from the prompt, so a delay of exactly 300 ms lands on the change, which
    // already counts at its own instant.
    if (text.find("PLAY") != std::string_view::npos)
      p.script_lines({{p.now() + sim_ms(300), kLineHigh, kSenseRunning}});
  });
  console_out("Press <PLAY> on tape!\n");
  EXPECT_EQ(seen, std::vector<std::string>{"out:Press <PLAY> on tape!\n"});
  EXPECT_EQ(console.out, "Press <PLAY> on tape!\n");
  pc.delay(300);
  EXPECT_EQ(inp(kStatus) & kC64sSense, 0) << "PLAY pressed 300 ms after the prompt";
}

TEST(SimConsole, OutputInsideTheTimingWindowIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SimPc pc;
        StringConsole console;
        ConsoleSinkScope sink(console);
        MachineScope scope(pc);
        disable();
        console_out("Recording...\n");
      },
      "console output inside the timing window.*Recording");
}

TEST(SimLog, KeepsTheFirstAccessesWithTimeAndValue) {
  SimPc pc;
  pc.set_io_cost(10);
  pc.log_accesses(3);
  pc.outp(0x37A, 0x04);
  pc.inp(0x379);
  // The mode word has to come before the two bytes to 0x40, since data without it is a fault.
  pc.outp(0x43, 0x34);
  pc.outp(0x40, 0);
  pc.outp(0x40, 0);
  // Entries carry the time at which the access starts: 0, 10 and 20 at a cost of 10. The last two
  // writes are only counted.
  std::vector<PortAccess> expected = {
      {0, 0x37A, 0x04, true}, {10, 0x379, 0x7F, false}, {20, 0x43, 0x34, true}};
  EXPECT_EQ(pc.access_log(), expected);
  EXPECT_EQ(pc.accesses_not_logged(), 2u);
}

TEST(SimLimits, TimeLimitEndsALoopThatNeverEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SimPc pc;
  pc.set_time_limit(sim_seconds(2.0));
  // The tape never starts, so only the reads move the clock: at 1193 units each, about two million
  // of them reach the limit.
  EXPECT_DEATH(while (pc.inp(kStatus) & kC64sSense){}, "passed its limit of 2.000 s");
}

TEST(SimMachine, BiosTableAndMemoryLimit) {
  SimPc pc;
  EXPECT_EQ(pc.bios_lpt_table(), (BiosLptTable{0x378, 0, 0, 0}));
  // Ports are numbered from 1, so this fills the table's second entry; a base of 0 empties an
  // entry.
  pc.set_lpt(2, 0x278);
  pc.set_lpt(1, 0);
  EXPECT_EQ(pc.bios_lpt_table(), (BiosLptTable{0, 0x278, 0, 0}));
  pc.set_memory_limit(1 << 20);
  EXPECT_EQ(pc.allocate_capture_buffer(2 << 20), nullptr);
  // A request of exactly the limit is still granted.
  uint8_t* b = pc.allocate_capture_buffer(1 << 20);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[(1 << 20) - 1], 0);
  pc.release_capture_buffer(b, 1 << 20);
}

}  // namespace
}  // namespace dubrec
