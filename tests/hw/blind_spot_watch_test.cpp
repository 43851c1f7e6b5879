// The blind-spot watch from the events a machine shows it: reads of the line register,
// timer latches and the entries the capture stores between them.
#include "hw/blind_spot_watch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace dubrec {
namespace {

constexpr uint64_t kThreshold = 8000;  // one TAP unit, in ns

// R: a read of the lines; L: a latch; S: an entry stored.
struct Event {
  char kind;
  uint64_t at = 0;
};

struct WatchCase {
  const char* name;
  std::vector<Event> events;
  std::vector<BlindSpot> spots;  // entry, count, stored_after, window
};

void PrintTo(const WatchCase& c, std::ostream* os) {
  *os << c.name;
}

bool same(const BlindSpot& a, const BlindSpot& b) {
  return a.entry == b.entry && a.count == b.count && a.stored_after == b.stored_after &&
         a.window == b.window;
}

class Watch : public testing::TestWithParam<WatchCase> {};

TEST_P(Watch, NotesTheLatchesThatSawTooLittle) {
  const WatchCase& c = GetParam();
  uint8_t buffer[64] = {};
  uint8_t* write_position = buffer;
  BlindSpotLog log(8);
  log.threshold = kThreshold;
  BlindSpotWatch watch;
  watch.track(buffer, &write_position);
  watch.arm(log, 0);
  uint16_t count = 0;
  for (const Event& e : c.events) {
    if (e.kind == 'R') watch.line_read(e.at);
    if (e.kind == 'L') watch.latch(e.at, ++count);
    if (e.kind == 'S') write_position += 2;
    // What a reader on another thread may take: every spot but the last one noted, which
    // the next latch may still change or take back.
    EXPECT_LE(log.settled(), log.spots().size());
    EXPECT_GE(log.settled() + 1, log.spots().size());
  }
  watch.disarm();
  EXPECT_EQ(log.settled(), log.spots().size()) << "all settled once the watch is off";
  ASSERT_EQ(log.spots().size(), c.spots.size());
  for (size_t i = 0; i < c.spots.size(); ++i) {
    const BlindSpot& got = log.spots()[i];
    EXPECT_TRUE(same(got, c.spots[i]))
        << "spot " << i << ": entry " << got.entry << ", count " << got.count << ", stored after "
        << int(got.stored_after) << ", window " << got.window;
  }
}

// Passes of 1 us: a read, then half a microsecond later the latch.
std::vector<Event> passes(uint64_t from, int n) {
  std::vector<Event> e;
  for (int i = 0; i < n; ++i) {
    e.push_back({'R', from + 1000 * uint64_t(i)});
    e.push_back({'L', from + 1000 * uint64_t(i) + 500});
  }
  return e;
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watch,
    testing::Values(
        WatchCase{"SteadyPassesSeeEverything", passes(1000, 20), {}},
        // The pass of latch 4 and the read of the next are 30 us apart: the latch after that
        // read looks back to the read before latch 4.
        WatchCase{
            "StallBetweenPasses", passes(1000, 4) + passes(34000, 4), {{0, 5, 0, 34500 - 4000}}},
        // The stall comes between a pass's read and its latch: that latch is a spot, and so
        // is the next one, since nothing looked at the lines from 4 us to 41 us.
        WatchCase{
            "StallBetweenReadAndLatch",
            passes(1000, 3) + std::vector<Event>{{'R', 4000}, {'L', 40000}} + passes(41000, 3),
            {{0, 4, 0, 40000 - 3000}, {0, 5, 0, 41500 - 4000}}},
        // After an edge is stored the loop reads the sense line; a stall before that read
        // still reaches the latch of the next pass, which may time the next edge late.
        WatchCase{"StallAfterAnEdgeStore",
                  passes(1000, 3) + std::vector<Event>{{'S'}, {'R', 30000}} + passes(31000, 2),
                  {{1, 4, 0, 31500 - 3000}}},
        // The spot's latch timed an edge: the entry stored right after it is counted.
        WatchCase{"EdgeStoredAtTheSpot",
                  passes(1000, 2) + std::vector<Event>{{'R', 20000}, {'L', 20500}, {'S'}} +
                      passes(21000, 2),
                  {{0, 3, 1, 20500 - 2000}}},
        // Two entries at one latch: the C64S loop's due wrap marker and its edge.
        WatchCase{"MarkerAndEdgeAtTheSpot",
                  passes(1000, 2) + std::vector<Event>{{'R', 20000}, {'L', 20500}, {'S'}, {'S'}},
                  {{0, 3, 2, 20500 - 2000}}},
        // The C64S loop polls many times before its first latch: the read before the last
        // one is the last look at the old level.
        WatchCase{"FirstLatchLooksBackOneRead",
                  std::vector<Event>{{'R', 1000}, {'R', 2000}, {'R', 30000}, {'L', 30500}} +
                      passes(31000, 2),
                  {{0, 1, 0, 30500 - 2000}}},
        WatchCase{"ThresholdItselfIsNoSpot",
                  passes(1000, 2) + std::vector<Event>{{'R', 10000 - 500}, {'L', 10000}},
                  {}}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// Short spots in passes that stored nothing are let go; a spot at a stored entry, or one
// long enough to hide a half wave, is kept. Without a capture to follow, all are kept.
TEST(BlindSpotWatch, LetsShortQuietSpotsGo) {
  for (bool tracked : {true, false}) {
    SCOPED_TRACE(tracked ? "following a capture" : "a dry run");
    uint8_t buffer[16] = {};
    uint8_t* write_position = buffer;
    BlindSpotLog log(8);
    log.threshold = 10;
    log.quiet_floor = 100;
    BlindSpotWatch watch;
    if (tracked) watch.track(buffer, &write_position);
    watch.arm(log, 0);
    uint64_t t = 0;
    // Windows of 50 (quiet), 50 with a store, 150 (quiet), then a normal pass.
    for (auto [window, store] : {std::pair{50, false}, {50, true}, {150, false}, {5, false}}) {
      watch.line_read(t);
      t += uint64_t(window);
      watch.latch(t, 0);
      if (store) write_position += 2;
    }
    watch.disarm();
    std::vector<uint64_t> kept;
    for (const BlindSpot& s : log.spots())
      kept.push_back(s.window);
    // Each window reaches back to the read before the previous latch.
    std::vector<uint64_t> want{100, 200, 155};
    if (!tracked) want.insert(want.begin(), 50);
    EXPECT_EQ(kept, want);
    EXPECT_EQ(log.settled(), kept.size()) << "a spot let go was never settled";
  }
}

TEST(BlindSpotLog, CountsWhatFindsNoRoomAndKeepsTheLongestWindow) {
  BlindSpotLog log(2);
  log.threshold = 10;
  BlindSpotWatch watch;
  watch.arm(log, 0);
  for (uint64_t t : {100u, 200u, 300u, 400u}) {
    watch.line_read(t);
    watch.latch(t + 5 + t / 100, 0);
  }
  EXPECT_EQ(log.spots().size(), 2u);
  EXPECT_EQ(log.lost(), 2u);
  EXPECT_EQ(log.longest(), 409u - 300u);
  log.clear();
  EXPECT_TRUE(log.spots().empty());
  EXPECT_EQ(log.lost(), 0u);
}

}  // namespace
}  // namespace dubrec
