// What the note on the ends that only the first pass played costs at the end of -p auto: a
// walk over the merged pulses, from the spans the merge's line-up tied. Beside it the merge
// itself, which the run makes anyway, on the same passes: ten minutes of ROM-format-like
// waves, the second pass starting 2000 waves later. (Lining the passes up once more for the
// note cost as much as the merge.)
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "flow/one_pass_ends.h"
#include "merge/pass_merge.h"

namespace dubrec {
namespace {

constexpr uint32_t kFrequency = 123156;
constexpr size_t kWaves = 1'300'000;  // about ten minutes

std::vector<PassPulses> two_passes() {
  std::mt19937 rng(5);
  const int64_t units[] = {0x30, 0x42, 0x56};
  PassPulses first;
  for (size_t i = 0; i < kWaves; ++i) {
    PassPulse p;
    p.units = units[rng() % 3] + int64_t(rng() % 2);
    first.push_back(p);
  }
  PassPulses second(first.begin() + 2000, first.end());
  return {first, second};
}

void BM_OnePassEnds(benchmark::State& state) {
  std::vector<PassPulses> passes = two_passes();
  MergedPasses merged = merge_passes(passes);
  for (auto _ : state)
    benchmark::DoNotOptimize(one_pass_ends(passes, merged, kFrequency));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWaves));
}
BENCHMARK(BM_OnePassEnds)->Unit(benchmark::kMillisecond);

void BM_MergeOfTheSamePasses(benchmark::State& state) {
  std::vector<PassPulses> passes = two_passes();
  for (auto _ : state)
    benchmark::DoNotOptimize(merge_passes(passes));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWaves));
}
BENCHMARK(BM_MergeOfTheSamePasses)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dubrec
