#include "hw/sim/busy_cpu.h"

#include <algorithm>

namespace dubrec {
namespace {

constexpr SimTime kSlice = sim_ms(4);
constexpr uint64_t kCaptureWeight = 88761;  // nice -20
constexpr uint64_t kBusyWeight = 1024;      // nice 0
constexpr SimTime kFairPeriod = sim_ms(1000);
constexpr SimTime kFairRuntime = sim_ms(50);
constexpr SimTime kWakeLateness = sim_us(10);

}  // namespace

void BusyCpu::open(SimTime now) {
  window_start_ = now;
  period_ = now;
  got_in_period_ = 0;
  others_got_ = 0;
  fair_server_stops_ = 0;
  plan_next_stop(now);
}

SimTime BusyCpu::period_end(SimTime now) const {
  return now - (now - window_start_) % kFairPeriod + kFairPeriod;
}

void BusyCpu::plan_next_stop(SimTime now) {
  if (processes_ <= 0) {
    next_stop_ = kSimNever;
    return;
  }
  if (form_ == CaptureForm::nice) {
    next_stop_ = now + kSlice * kCaptureWeight / (kBusyWeight * uint64_t(processes_));
    return;
  }
  // A new second of the fair server: what the others got starts again.
  SimTime end = period_end(now);
  if (end - kFairPeriod != period_) {
    period_ = end - kFairPeriod;
    got_in_period_ = 0;
  }
  SimTime owed = kFairRuntime > got_in_period_ ? kFairRuntime - got_in_period_ : 0;
  next_stop_ = owed == 0 ? end : std::max(now, end - owed);
}

SimTime BusyCpu::stop(SimTime now) {
  SimTime length = 0;
  if (form_ == CaptureForm::nice) {
    length = kSlice;
  } else {
    plan_next_stop(now);  // the period may have turned
    if (now >= next_stop_ && got_in_period_ < kFairRuntime) {
      length = kFairRuntime - got_in_period_;
      ++fair_server_stops_;
    }
  }
  got_in_period_ += length;
  others_got_ += length;
  plan_next_stop(now + length);
  return length;
}

SimTime BusyCpu::sleep(SimTime now, SimTime asked) {
  SimTime woke = now + asked + kWakeLateness;
  if (processes_ > 0) {
    // Only the part in the fair server's current second counts for it; a sleep across its
    // turn is rare and short.
    got_in_period_ += woke - now;
    others_got_ += woke - now;
  }
  plan_next_stop(woke);
  return woke;
}

}  // namespace dubrec
