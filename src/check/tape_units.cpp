#include "check/tape_units.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace dubrec {

uint64_t TapeUnits::sum(size_t from, size_t to) const {
  uint64_t c = 0;
  for (size_t i = from; i < to; ++i)
    c += waves_[i];
  return c;
}

namespace {

// Units of `count` waves from `w`, and their sum. Where the machine has AVX2, a copy of it
// for that (the compiler makes vector code of it there).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
uint64_t
units_of(const uint64_t* w, size_t count, uint8_t* u) {
  uint64_t c = 0;
  for (size_t k = 0; k < count; ++k) {
    u[k] = uint8_t(std::min<uint64_t>(w[k] >> 3, kPauseUnit));
    c += w[k];
  }
  return c;
}

// The units and marks of a long tape in pages of 2 MB where the system has them: a few
// faults for the whole array rather than one every 4 KB, which on some machines cost more
// than the units take to make. Left unset: each is written before it is read.
constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kLargePagesFrom = 2 * kLargePage;

void* allocate_large(size_t bytes) {
  void* p;
  if (bytes >= kLargePagesFrom) {
    bytes = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    p = std::aligned_alloc(kLargePage, bytes);
#if defined(__linux__)
    if (p) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(bytes);
  }
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

WholeUnits::WholeUnits(std::span<const uint64_t> waves)
    : waves_(waves),
      units_(static_cast<uint8_t*>(allocate_large(waves.size() + 4 * kReach))),
      marks_(static_cast<uint64_t*>(
          allocate_large((waves.size() / kMarkEvery + 1) * sizeof(uint64_t)))) {
  std::fill_n(units_.get(), kReach, kPauseUnit);
  std::fill_n(units_.get() + kReach + waves.size(), 3 * kReach, kPauseUnit);
  std::fill_n(pauses_, 3 * kReach, kPauseUnit);
  if (waves.empty()) marks_[0] = 0;
}

void WholeUnits::extend(size_t to) {
  const size_t n = waves_.size();
  to = std::min(to, n);
  while (done_ < to) {
    size_t m = done_ / kMarkEvery;
    size_t block_end = std::min(n, (m + 1) * kMarkEvery);
    if (done_ == m * kMarkEvery) marks_[m] = cycles_;
    cycles_ += units_of(waves_.data() + done_, block_end - done_, units_.get() + kReach + done_);
    done_ = block_end;
  }
  if (done_ == n) {
    if (n % kMarkEvery == 0) marks_[n / kMarkEvery] = cycles_;
    made_.push_back({from_, n});
    from_ = n;
  }
}

void WholeUnits::skip_to(size_t i, uint64_t cycles) {
  if (i < kReach) return;
  size_t resume = (i - kReach) / kMarkEvery * kMarkEvery;
  if (resume <= done_) return;
  // The cycles at the end of the stretch made so far, so that its last wave has a time.
  marks_[done_ / kMarkEvery] = cycles_;
  made_.push_back({from_, done_});
  for (size_t k = resume; k < i; ++k)
    cycles -= waves_[k];
  done_ = from_ = resume;
  cycles_ = cycles;
}

std::optional<WholeUnits::Stretch> WholeUnits::made(size_t from, size_t to) const {
  const size_t n = waves_.size();
  auto it = std::upper_bound(made_.begin(), made_.end(), from,
                             [](size_t f, const Stretch& s) { return f < s.begin; });
  if (it == made_.begin()) return std::nullopt;
  Stretch s = *--it;
  bool from_in = from >= s.begin || s.begin == 0;
  bool to_in = to <= s.end || s.end == n;
  if (from_in && to_in) return s;
  return std::nullopt;
}

void TapeUnits::fill() const {
  if (units_.empty()) {
    units_.resize(kWindow + 2 * kReach);
    marks_.resize(kWindow / kMarkEvery + 1);
  }
  const size_t n = waves_.size();
  auto unit = [this, n](size_t i) {
    return i < n ? uint8_t(std::min<uint64_t>(waves_[i] >> 3, kPauseUnit)) : kPauseUnit;
  };
  uint8_t* u = units_.data() + kReach;
  for (size_t k = 1; k <= kReach; ++k)
    u[-ptrdiff_t(k)] = base_ >= k ? unit(base_ - k) : kPauseUnit;
  uint64_t c = base_cycles_;
  for (size_t m = 0; m * kMarkEvery < kWindow; ++m) {
    marks_[m] = c;
    size_t from = base_ + m * kMarkEvery;
    size_t to = std::min(n, from + kMarkEvery);
    size_t k = m * kMarkEvery;
    if (to > from) {
      c += units_of(waves_.data() + from, to - from, u + k);
      k += to - from;
    }
    for (; k < (m + 1) * kMarkEvery; ++k)
      u[k] = kPauseUnit;
  }
  marks_[kWindow / kMarkEvery] = c;
  for (size_t k = 0; k < kReach; ++k)
    u[kWindow + k] = unit(base_ + kWindow + k);
  filled_ = true;
}

bool TapeUnits::find_made(size_t i, size_t n) const {
  size_t from = i > kReach ? i - kReach : 0;
  std::optional<WholeUnits::Stretch> s = whole_->made(from, i + n + kReach);
  if (!s) return false;
  made_from_ = s->begin == 0 ? 0 : s->begin + kReach;
  // Past the tape's end, as far as the pauses after it reach.
  made_to_ = s->end == size() ? size() + 2 * kReach : s->end - kReach;
  made_units_ = whole_->at(0);
  return true;
}

bool TapeUnits::cycles_made(size_t i) const {
  if (i >= cycles_from_ && i <= cycles_to_) return true;
  // A stretch's end is the start of a stretch left out; the end of the tape is its own.
  std::optional<WholeUnits::Stretch> s = whole_->made(i, i);
  if (!s || i > s->end) return false;
  cycles_from_ = s->begin;
  cycles_to_ = s->end;
  return true;
}

uint64_t TapeUnits::cycles_at(size_t i) const {
  if (whole_ && cycles_made(i)) return whole_->cycles_at(i);
  if (!filled_ || i < base_ || i > base_ + kWindow) move_to(i);
  size_t m = (i - base_) / kMarkEvery;
  return marks_[m] + sum(base_ + m * kMarkEvery, i);
}

void TapeUnits::move_to(size_t i) const {
  size_t base = i > kBack ? i - kBack : 0;
  uint64_t cycles;
  if (!filled_) {
    cycles = sum(0, base);
  } else if (base >= base_) {
    size_t known = std::min(base, base_ + kWindow);
    // `known` lies within the filled window, so this call cannot come back into move_to.
    cycles = cycles_at(known) + sum(known, base);
  } else {
    cycles = base_cycles_ - sum(base, base_);
  }
  // The base changes only now, because the sums above need the old one.
  base_ = base;
  base_cycles_ = cycles;
  fill();
}

void TapeUnits::start_at(size_t i, uint64_t cycles) const {
  if (whole_ && find_made(i, 1)) return;
  base_ = i > kBack ? i - kBack : 0;
  base_cycles_ = cycles - sum(base_, i);
  fill();
}

}  // namespace dubrec
