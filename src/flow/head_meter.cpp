#include "flow/head_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/interval.h"
#include "base/units.h"
#include "check/class_table.h"
#include "check/wave_figures.h"

namespace dubrec {
namespace {

constexpr uint64_t kWindowStepTicks = kTimerHz / 2;  // half a second of tape
// Waves this long are pauses to the check: no class, and no misfit either.
constexpr int64_t kPauseUnits = int64_t(ClassTable::kUnits) - 1;
constexpr double kCyclesPerUnit = double(kCyclesPerTapUnit);
constexpr uint64_t kMinClassShareInverse = 50;  // 2%

// `value` in `width` characters: with one decimal where that fits, else whole.
std::string fixed(double value, int width, double largest) {
  char text[32];
  value = std::min(std::max(value, 0.0), largest);
  std::snprintf(text, sizeof text, "%*.1f", width, value);
  if (int(std::string(text).size()) > width)
    std::snprintf(text, sizeof text, "%*.0f", width, value);
  return text;
}

// A spread of the classes found taken together, in TAP units.
double pooled_spread(const std::array<ClassFigure, 3>& classes) {
  double count = 0, variance = 0;
  for (const ClassFigure& c : classes) {
    count += double(c.count);
    variance += double(c.count) * c.spread_cycles * c.spread_cycles;
  }
  return count > 0 ? std::sqrt(variance / count) / kCyclesPerUnit : 0.0;
}

}  // namespace

std::string head_figures_line(const HeadFigures& f, const char* plus_minus) {
  const std::string pm(plus_minus);
  const char letters[] = "SML";
  std::string line;
  for (size_t c = 0; c < f.classes.size(); ++c) {
    const ClassFigure& k = f.classes[c];
    if (c > 0) line += ' ';
    line += letters[c];
    if (k.count == 0) {
      // A dash where the centre would stand: a blank gap would run the columns together.
      line += "   -" + std::string(pm.size() + 3, ' ');
      continue;
    }
    line += fixed(k.centre_cycles / kCyclesPerUnit, 4, 9999);
    line += pm;
    line += fixed(k.spread_cycles / kCyclesPerUnit, 3, 999);
  }
  double percent = 100.0 * f.misfit_share();
  line += " bad ";
  line += fixed(percent, 3, 100) + "%";
  line += " best";
  line += f.best_spread_units ? pm + fixed(*f.best_spread_units, 3, 999)
                              : std::string(pm.size() + 3, ' ');
  return line;
}

HeadMeter::HeadMeter(uint32_t freq, uint8_t platform)
    : freq_(freq), rules_(&rules_for_platform(platform)) {}

void HeadMeter::start(const uint8_t* buffer, const EntryLayout& layout, const BlindSpotLog* spots) {
  using wave_detail::is_wrap_marker;
  buffer_ = buffer;
  next_ = buffer + 2;
  every_change_ = layout.every_change;
  spots_ = spots;
  settled_ = 0;
  spot_ = 0;
  earlier_.clear();
  current_.clear();
  tape_ticks_ = 0;
  window_end_ = kWindowStepTicks;
  stretch_ = 0;
  silence_ = false;
  // The first entry, as the conversion takes it: it changes the level unless it is a marker,
  // and a wave starts there when it is a fall. The interface that stores only falls starts
  // on one.
  previous_ = entry_at(buffer);
  last_high_ = 0;
  high_ = layout.high_before_first;
  have_start_ = !every_change_;
  if (!is_wrap_marker(previous_, last_high_)) {
    last_high_ = uint8_t(previous_ >> 8);
    high_ = !high_;
    if (every_change_) have_start_ = !high_;
  }
  wave_start_ = 0;
}

bool HeadMeter::take(const uint8_t* end) {
  if (!buffer_) return false;
  fresh_ = false;
  // After `end` was loaded: every spot among the entries before it is settled by now.
  if (spots_) settled_ = spots_->settled();
  for (; next_ < end; next_ += 2)
    take_entry(next_);
  return fresh_;
}

bool HeadMeter::finish(const uint8_t* end) {
  if (!buffer_) return false;
  // The final entry is where the tape stopped: it ends no pulse.
  bool fresh = end - buffer_ >= 4 && take(end - 2);
  if (2 * current_.size() >= kMinWindowWaves) fresh = end_window(true) || fresh;
  buffer_ = nullptr;
  return fresh;
}

void HeadMeter::take_entry(const uint8_t* entry) {
  using wave_detail::is_wrap_marker;
  uint16_t current = entry_at(entry);
  uint32_t ticks = elapsed_ticks(previous_, current);
  previous_ = current;
  tape_ticks_ += ticks;
  stretch_ += ticks;
  if (ticks > kGapTicks) silence_ = true;
  if (is_wrap_marker(current, last_high_)) {
    silence_ = true;
  } else {
    last_high_ = uint8_t(current >> 8);
    bool fall = true;
    if (every_change_) {
      high_ = !high_;
      fall = !high_;
    }
    if (fall) {
      uint32_t index = uint32_t((entry - buffer_) / 2);
      if (have_start_ && !silence_) end_wave(stretch_, wave_start_, index);
      have_start_ = true;
      wave_start_ = index;
      stretch_ = 0;
      silence_ = false;
    }
  }
  while (tape_ticks_ >= window_end_) {
    end_window(false);
    window_end_ += kWindowStepTicks;
  }
}

void HeadMeter::end_wave(uint64_t ticks, uint32_t first_entry, uint32_t last_entry) {
  int64_t units = wave_detail::wave_value(freq_, ticks);
  if (units >= kPauseUnits || uncertain(first_entry, last_entry)) return;
  current_.push_back(uint64_t(units) * kCyclesPerTapUnit);
}

// A blind spot makes the entries it stored (or, where it stored none, the next one) late or
// the interval before them incomplete: a wave from fall to fall that holds one is not to be
// trusted.
bool HeadMeter::uncertain(uint32_t first_entry, uint32_t last_entry) {
  const BlindSpot* spots = spots_ ? spots_->first_spot() : nullptr;
  auto last_touched = [](const BlindSpot& s) {
    return s.entry + std::max<uint32_t>(s.stored_after, 1) - 1;
  };
  while (spot_ < settled_ && last_touched(spots[spot_]) < first_entry)
    ++spot_;
  return spot_ < settled_ && spots[spot_].entry <= last_entry;
}

bool HeadMeter::end_window(bool partial) {
  window_.assign(earlier_.begin(), earlier_.end());
  window_.insert(window_.end(), current_.begin(), current_.end());
  if (!partial) {
    earlier_.swap(current_);
    current_.clear();
  }
  if (window_.size() < kMinWindowWaves) return false;

  HeadFigures f;
  std::array<ClassFigure, 3> classes = figures_of_histogram(window_, *rules_);
  uint64_t classed = 0;
  for (const ClassFigure& c : classes)
    classed += c.count;
  for (size_t c = 0; c < classes.size(); ++c)
    if (classes[c].count >= kMinClassWaves && classes[c].count * kMinClassShareInverse >= classed)
      f.classes[c] = classes[c];
  f.waves = window_.size();
  f.misfits = window_.size() - size_t(classed);
  bool found = std::any_of(f.classes.begin(), f.classes.end(),
                           [](const ClassFigure& c) { return c.count > 0; });
  if (found) {
    f.spread_units = pooled_spread(f.classes);
    best_ = best_ ? std::min(*best_, f.spread_units) : f.spread_units;
  }
  f.best_spread_units = best_;
  figures_ = f;
  fresh_ = true;
  return true;
}

}  // namespace dubrec
