#include "check/turbo_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dubrec {
namespace {

// Eight units side by side; GCC and Clang turn the comparisons into vector instructions.
typedef uint8_t Units8 __attribute__((vector_size(8)));

Units8 all_of(uint8_t v) {
  return Units8{v, v, v, v, v, v, v, v};
}

template <typename V>
uint64_t lanes_of(V v) {
  uint64_t m;
  static_assert(sizeof v == sizeof m);
  std::memcpy(&m, &v, sizeof m);
  return m;
}

uint8_t clamp_unit(double v) {
  return uint8_t(std::clamp(v, 0.0, double(kPauseUnit - 1)));
}

}  // namespace

void TurboClasses::set(const TurboFormat& f, double scale) {
  low_ = clamp_unit(std::ceil(f.zero_units * scale - kToleranceUnits));
  // Rounded up, so whole units compare as against the exact limit: 40.3 gives 41.
  threshold_ = clamp_unit(std::ceil(f.threshold_cycles / 8.0 * scale));
  high_ = clamp_unit(std::floor(f.one_units * scale + kToleranceUnits));
  for (unsigned u = 0; u < 256; ++u) {
    bool one = u >= threshold_;
    bool fits = u >= low_ && u <= high_;
    table_[u] = uint8_t((one ? kPulseOne : 0) | (fits ? 0 : kPulseMisfit));
  }
  // Set after the loop, which gave this entry a bit too.
  table_[kPauseUnit] = kPulsePause | kPulseMisfit;
}

uint8_t gather_bits(uint64_t lanes, BitOrder order) {
  uint64_t ones = lanes & 0x0101010101010101ull;
  // Each lane's bit lands in its own place of the top byte: lane k at bit k, or at 7 - k.
  uint64_t spread = order == BitOrder::lsb_first ? 0x0102040810204080ull : 0x8040201008040201ull;
  return uint8_t((ones * spread) >> 56);
}

int TurboReader::bit() {
  if (pos_ >= end_) {
    cut_ = true;
    return -1;
  }
  uint8_t c = (*cls_)((*t_)[pos_]);
  if (c & kPulsePause) {
    cut_ = true;
    return -1;
  }
  if (c & kPulseMisfit) misfit(pos_);
  ++pos_;
  return c & kPulseOne;
}

// Eight data pulses at once, when all of them fit.
bool TurboReader::fast_byte(uint8_t& value) {
  if (pos_ + 8 > end_) return false;
  Units8 x;
  std::memcpy(&x, t_->at(pos_, 8), sizeof x);
  uint64_t fits = lanes_of((x >= all_of(cls_->low())) & (x <= all_of(cls_->high())));
  if (fits != ~uint64_t(0)) return false;
  value = gather_bits(lanes_of(x >= all_of(cls_->threshold())), order_);
  pos_ += 8;
  return true;
}

std::optional<uint8_t> TurboReader::byte() {
  for (uint8_t k = 0; k < lead_bits_; ++k) {
    size_t at = pos_;
    int b = bit();
    if (b < 0) return std::nullopt;
    if (b == 0) misfit(at);  // the framing is lost
  }
  uint8_t value = 0;
  // A failed try moves nothing, so the loop below starts at the same pulse.
  if (fast_byte(value)) return value;
  unsigned v = 0;
  for (int k = 0; k < 8; ++k) {
    int b = bit();
    if (b < 0) return std::nullopt;
    if (order_ == BitOrder::msb_first)
      v = v << 1 | unsigned(b);
    else
      v |= unsigned(b) << k;
  }
  return uint8_t(v);
}

// After a stop, the bytes already read stay in `out`.
bool TurboReader::bytes(std::span<uint8_t> out) {
  for (uint8_t& b : out) {
    std::optional<uint8_t> v = byte();
    if (!v) return false;
    b = *v;
  }
  return true;
}

}  // namespace dubrec
