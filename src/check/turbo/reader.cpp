/*
 * Classes pulse lengths as bits through a table scaled to the tape's speed, then builds bytes from
 * them. A misfit pulse still gives a bit and counts as an error, while a pause or the end stops
 * the reading. use() must come first, as it supplies the table.
 */
#include "check/turbo/reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dubrec {
namespace {

// Stays below kPauseUnit so that fast_byte, which compares against the limits and not the table,
// cannot take a pause for a bit.
uint8_t clamp_unit(double v) {
  return uint8_t(std::clamp(v, 0.0, double(kPauseUnit - 1)));
}

}  // namespace

void TurboClasses::set(const TurboFormat& f, double scale) {
  scale_ = scale;
  low_ = clamp_unit(std::ceil(f.zero_units * scale - kToleranceUnits));
  threshold_ = clamp_unit(std::ceil(f.threshold_cycles / 8.0 * scale));
  high_ = clamp_unit(std::floor(f.one_units * scale + kToleranceUnits));
  for (unsigned u = 0; u < 256; ++u) {
    bool one = u >= threshold_;
    bool fits = u >= low_ && u <= high_;
    table_[u] = uint8_t((one ? kPulseOne : 0) | (fits ? 0 : kPulseMisfit));
  }
  table_[kPauseUnit] = kPulsePause | kPulseMisfit;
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

std::optional<uint8_t> TurboReader::byte() {
  for (uint8_t k = 0; k < lead_bits_; ++k) {
    size_t at = pos_;
    int b = bit();
    if (b < 0) return std::nullopt;
    if (b == 0) misfit(at);  // the framing is lost
  }
  uint8_t value = 0;
  // A failed try leaves pos_ alone, so the loop below rereads the same pulses and counts their
  // misfits.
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
    // Bytes read before the stop stay in `out`.
    if (!v) return false;
    b = *v;
  }
  return true;
}

}  // namespace dubrec
