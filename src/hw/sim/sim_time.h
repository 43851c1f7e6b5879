// The simulated PC's virtual clock. One unit is 1/1000 of a timer tick, so timer ticks are
// whole units, and a tape edge at any CPU clock lands on the nearest unit below it. Times
// are always computed from cumulative counts (ticks, cycles), never by summing rounded
// steps, so a long tape does not drift.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/units.h"

namespace dubrec {

// Virtual time since the simulated PC was switched on, in units of 1/(1193182 * 1000) s.
// 64 bits last for about 490 years of virtual time.
using SimTime = uint64_t;

inline constexpr SimTime kSimUnitsPerTick = 1000;
inline constexpr SimTime kSimUnitsPerSecond = SimTime(kTimerHz) * kSimUnitsPerTick;
inline constexpr SimTime kSimUnitsPerMillisecond = kSimUnitsPerSecond / 1000;  // exact
inline constexpr SimTime kSimNever = std::numeric_limits<SimTime>::max();

constexpr SimTime sim_ticks(uint64_t ticks) {
  return ticks * kSimUnitsPerTick;
}
constexpr SimTime sim_ms(uint64_t ms) {
  return ms * kSimUnitsPerMillisecond;
}

// Microseconds and nanoseconds are not whole units (1 ns = 1.193182 units): nearest unit.
constexpr SimTime sim_us(uint64_t us) {
  return (us * kSimUnitsPerSecond + 500000) / 1000000;
}
constexpr SimTime sim_ns(uint64_t ns) {
  return SimTime((unsigned __int128)ns * kSimUnitsPerSecond / 1000000000u +
                 ((unsigned __int128)ns * kSimUnitsPerSecond % 1000000000u >= 500000000u));
}
inline SimTime sim_seconds(double s) {
  return SimTime(std::llround(s * double(kSimUnitsPerSecond)));
}

// The instant `cycles` cycles of a `hz` clock after time 0, rounded down to a unit. The
// 128-bit product keeps this exact for any tape length.
constexpr SimTime sim_cycles(uint64_t cycles, uint32_t hz) {
  return SimTime((unsigned __int128)cycles * kSimUnitsPerSecond / hz);
}
// The same for half cycles, which half-wave edges of odd-length pulses need.
constexpr SimTime sim_half_cycles(uint64_t half_cycles, uint32_t hz) {
  return SimTime((unsigned __int128)half_cycles * kSimUnitsPerSecond / (2ull * hz));
}

// Whole timer ticks in a time.
constexpr uint64_t sim_to_ticks(SimTime t) {
  return t / kSimUnitsPerTick;
}
inline double sim_to_seconds(SimTime t) {
  return double(t) / double(kSimUnitsPerSecond);
}
// Whole nanoseconds in a time.
constexpr uint64_t sim_to_ns(SimTime t) {
  return uint64_t((unsigned __int128)t * kNsPerSecond / kSimUnitsPerSecond);
}

}  // namespace dubrec
