// Random draws of the simulated world, from a seed, so that a run can be repeated exactly.
// SplitMix64: small, and defined by its few lines, so a seed means the same everywhere (the
// standard library's distributions are not pinned down across implementations).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace dubrec {

class Draws {
 public:
  explicit Draws(uint64_t seed) : state_(seed) {}
  // Uniform in [0, 1), from the top 53 bits.
  double fraction() { return double(next() >> 11) * 0x1.0p-53; }
  // Normal with mean 0 and standard deviation 1 (Box-Muller, one value of each pair).
  double normal() {
    double u = 1.0 - fraction();  // (0, 1]: the logarithm stays finite
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * fraction());
  }

 private:
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

}  // namespace dubrec
