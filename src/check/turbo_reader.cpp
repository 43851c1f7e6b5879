#include "check/turbo_reader.h"

#include <algorithm>

namespace dubrec {

void TurboClasses::set(const TurboFormat& f, double scale) {
  double threshold = f.threshold_cycles / 8.0 * scale;
  double low = f.zero_units * scale - kToleranceUnits;
  double high = f.one_units * scale + kToleranceUnits;
  for (size_t u = 0; u < kTurboPauseUnits; ++u) {
    double v = double(u);
    bool one = v >= threshold;
    bool fits = one ? v <= high : v >= low;
    table_[u] = uint8_t((one ? kPulseOne : 0) | (fits ? 0 : kPulseMisfit));
  }
  table_[kTurboPauseUnits] = kPulsePause | kPulseMisfit;
}

int TurboReader::bit() {
  if (pos_ >= end_) {
    cut_ = true;
    return -1;
  }
  uint64_t w = w_[pos_];
  uint8_t c = (*cls_)(w);
  if (c & kPulsePause) {
    cut_ = true;
    return -1;
  }
  if (c & kPulseMisfit) misfit();
  ++pos_;
  cycles_ += w;
  return c & kPulseOne;
}

// Eight data pulses without a branch per pulse, when none of them is a pause.
bool TurboReader::fast_byte(uint8_t& value) {
  if (pos_ + 8 > end_) return false;
  const uint64_t* p = w_.data() + pos_;
  const uint8_t* t = cls_->data();
  uint8_t flags = 0;
  unsigned v = 0;
  uint64_t cycles = 0;
  for (int k = 0; k < 8; ++k) {
    uint8_t c = t[TurboClasses::index(p[k])];
    flags |= c;
    v = v << 1 | (c & kPulseOne);
    cycles += p[k];
  }
  if (flags & (kPulseMisfit | kPulsePause)) return false;
  if (order_ == BitOrder::lsb_first) {
    // The bits came first to last into the low end: reverse them.
    v = ((v & 0xF0) >> 4) | ((v & 0x0F) << 4);
    v = ((v & 0xCC) >> 2) | ((v & 0x33) << 2);
    v = ((v & 0xAA) >> 1) | ((v & 0x55) << 1);
  }
  value = uint8_t(v);
  pos_ += 8;
  cycles_ += cycles;
  return true;
}

std::optional<uint8_t> TurboReader::byte() {
  for (uint8_t k = 0; k < lead_bits_; ++k) {
    int b = bit();
    if (b < 0) return std::nullopt;
    if (b == 0) misfit();  // the framing is lost
  }
  uint8_t value = 0;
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

bool TurboReader::bytes(std::span<uint8_t> out) {
  for (uint8_t& b : out) {
    std::optional<uint8_t> v = byte();
    if (!v) return false;
    b = *v;
  }
  return true;
}

}  // namespace dubrec
