// The units a scan made of a whole tape, stretches of it left out, against the window the
// turbo scanner makes for itself: every read and every time the same.
#include "check/tape_units.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace dubrec::test {
namespace {

// Pulses of turbo and ROM lengths in cycles, some not a multiple of 8, with pauses and a few
// waves far beyond a TAP byte among them.
std::vector<uint64_t> tape_of(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint64_t> w(n);
  for (uint64_t& c : w) {
    uint32_t r = rng() % 1000;
    c = r < 5   ? 2040 + rng() % 16
        : r < 8 ? uint64_t(1) << (20 + rng() % 30)
                : 8 * (20 + rng() % 80) + rng() % 8;
  }
  return w;
}

// How the scan went over the tape: it makes the units in steps, and jumps over the copies
// it reads (stretches [begin, end)), leaving their units out.
struct Copy {
  size_t begin, end;
};
struct UnitsCase {
  const char* name;
  size_t waves;
  size_t step;
  std::vector<Copy> copies;
};

void PrintTo(const UnitsCase& c, std::ostream* os) {
  *os << c.name;
}

class WholeUnitsRead : public testing::TestWithParam<UnitsCase> {};

WholeUnits made_as(const UnitsCase& c, const std::vector<uint64_t>& w) {
  WholeUnits whole(w);
  std::vector<uint64_t> cycles(w.size() + 1);
  for (size_t i = 0; i < w.size(); ++i)
    cycles[i + 1] = cycles[i] + w[i];
  size_t at = 0, next = 0;
  while (at < w.size()) {
    if (next < c.copies.size() && c.copies[next].begin <= at + c.step) {
      const Copy& copy = c.copies[next++];
      whole.extend_to(copy.begin);
      whole.skip_to(copy.end, cycles[copy.end]);
      at = copy.end;
      continue;
    }
    whole.extend_to(at + c.step);
    at += c.step;
  }
  whole.extend_to(w.size());
  return whole;
}

TEST_P(WholeUnitsRead, AsTheWindowReadsThem) {
  const UnitsCase& c = GetParam();
  std::vector<uint64_t> w = tape_of(c.waves, 7);
  WholeUnits whole = made_as(c, w);
  ASSERT_TRUE(whole.complete());
  TapeUnits own(w);
  TapeUnits shared(w, whole);
  // Forward, back and out past the end, with the reach on either side of each read.
  std::vector<size_t> reads;
  for (size_t i = 0; i < w.size() + 3 * TapeUnits::kReach; i += 7)
    reads.push_back(i);
  for (size_t i = w.size(); i-- > 0;)
    if (i % 13 == 0) reads.push_back(i);
  for (size_t i : reads) {
    for (size_t n : {size_t(1), size_t(8), size_t(16), TapeUnits::kReach}) {
      const uint8_t* a = own.at(i, n);
      std::vector<uint8_t> want(a - TapeUnits::kReach, a + n + TapeUnits::kReach);
      const uint8_t* b = shared.at(i, n);
      std::vector<uint8_t> got(b - TapeUnits::kReach, b + n + TapeUnits::kReach);
      ASSERT_EQ(got, want) << "at " << i << ", " << n;
    }
    if (i <= w.size()) {
      ASSERT_EQ(shared.cycles_at(i), own.cycles_at(i)) << "at " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scans, WholeUnitsRead,
    testing::Values(
        UnitsCase{"made_whole", 300000, 64, {}}, UnitsCase{"made_in_uneven_steps", 200001, 37, {}},
        UnitsCase{"a_copy_left_out", 300000, 64, {{100000, 150000}}},
        UnitsCase{"copies_back_to_back", 300000, 37, {{1000, 5000}, {5000, 9003}, {9003, 20000}}},
        UnitsCase{"a_copy_shorter_than_the_reach", 100000, 64, {{5000, 5040}}},
        UnitsCase{"a_copy_at_the_start", 200000, 64, {{0, 70001}}},
        UnitsCase{"a_copy_at_the_end", 200000, 64, {{150000, 200000}}},
        UnitsCase{"a_short_tape", 50, 64, {}}),
    [](const testing::TestParamInfo<UnitsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
