#include "hw/give_way.h"

#include <algorithm>

namespace dubrec {
namespace {

// A pulse longer than this is a pause of the tape, not a pulse of its data: the next edge
// can then come at any moment. The longest data pulses of the known formats are well under
// 2 ms.
constexpr uint64_t kLongestDataPulseUs = 4000;
// Sleeps after edges start once this many pulses of the data were seen.
constexpr size_t kPulsesToTrust = 8;
// A sleep shorter than this costs more than it gives.
constexpr uint64_t kShortestSleepUs = 10;
// Until the first wake-ups are measured, and the least the measure comes down to.
constexpr uint64_t kFirstLatenessUs = 50;
constexpr uint64_t kLeastLatenessUs = 2;
// Room on top of the measured lateness, and for the few reads around a sleep.
constexpr uint64_t kReserveUs = 5;
constexpr uint64_t kReadsAroundSleepUs = 3;
// The sleep in pauses never goes below this, whatever the wake-ups cost: the share for the
// others comes first, and a spot that it leaves is on the list.
constexpr uint64_t kShortestPauseSleepUs = 20;
// The lateness measured forgets a late wake-up slowly: by 1/32 per wake-up.
constexpr uint64_t kLatenessMemory = 32;
// A task that runs only briefly at a time (a desktop's) leaves shorter holes; a few of them
// close together tell it apart from the interrupts of an idle CPU, which leave one now and
// then.
constexpr uint64_t kShortHoleOfAnotherTaskUs = 300;
constexpr unsigned kShortHolesOfAnotherTask = 3;
constexpr uint64_t kShortHolesStretchUs = 1000000;
// The idle time comes in the kernel's ticks of 10 ms: over a second the sleeps of a tenth of
// it show clearly, as idle where nobody took them, as none where somebody did.
constexpr uint64_t kIdleCheckUs = 1000000;
constexpr unsigned kQuietChecksToStop = 2;

}  // namespace

void GiveWay::arm(const GiveWaySetup& setup, uint64_t now) {
  armed_ = true;
  giving_ = !setup.on_demand;
  others_came_ = false;
  may_stop_ = setup.may_stop;
  alone_again_ = false;
  idle_check_interval_ = us(kIdleCheckUs);
  last_idle_check_ = now;
  have_idle_ = false;
  quiet_checks_ = 0;
  armed_at_ = last_look_ = short_holes_from_ = now;
  short_holes_ = 0;
  units_per_second_ = setup.units_per_second;
  quiet_floor_ = setup.quiet_floor;
  share_ = std::clamp(setup.share, 0.01, 0.9);
  stored_ = 0;
  have_store_ = false;
  gap_end_ = 0;
  recent_count_ = recent_next_ = 0;
  after_long_ = true;
  lateness_ = us(kFirstLatenessUs);
  reserve_ = us(kReserveUs);
  last_yield_ = now;
  figures_ = {};
  figures_.on_demand = setup.on_demand;
  set_pause_rhythm();
  polling_allowed_ = polling_allowed_after(pause_sleep_);
}

// The pause sleep plus the wake-up's lateness and the reads around it stays under the quiet
// floor: a pause sleep in which nothing came then costs no blind spot.
void GiveWay::set_pause_rhythm() {
  uint64_t room = lateness_allowed() + us(kReadsAroundSleepUs);
  uint64_t sleep = quiet_floor_ > room ? quiet_floor_ - room : 0;
  pause_sleep_ = std::max(sleep, us(kShortestPauseSleepUs));
}

// After a sleep of s the capture polls for at most s * (1 - share) / share before the next
// one: over every stretch from one sleep to the next the others get `share_` of the CPU.
// The capture sees that its time is up only at its next look, a pass later: 5% less covers
// that for any sleep of some microseconds.
uint64_t GiveWay::polling_allowed_after(uint64_t slept) const {
  constexpr double kLookLate = 0.95;
  return uint64_t(double(slept) * (1 - share_) / share_ * kLookLate);
}

uint64_t GiveWay::shortest_recent() const {
  return *std::min_element(recent_.begin(), recent_.begin() + ptrdiff_t(recent_count_));
}

// An entry stored since the last look was stored at the watch's last latch, by an edge that
// came no sooner than the read before it.
void GiveWay::note_store(BlindSpotWatch& watch) {
  stored_ = watch.stored();
  uint64_t earliest = watch.last_anchor();
  if (have_store_) {
    // The pulse is at least from the previous store's latch to this edge's earliest time.
    uint64_t shortest = earliest > last_store_latch_ ? earliest - last_store_latch_ : 0;
    if (shortest > us(kLongestDataPulseUs)) {
      after_long_ = true;
      recent_count_ = recent_next_ = 0;
    } else if (after_long_) {
      after_long_ = false;
    } else {
      recent_[recent_next_] = shortest;
      recent_next_ = (recent_next_ + 1) % kRecent;
      recent_count_ = std::min(recent_count_ + 1, kRecent);
    }
  }
  have_store_ = true;
  last_store_latch_ = watch.last_latch();
  // Half the shortest recent pulse: a tape may go over to pulses of half the length without
  // a pause (a fast loader after the standard header) and still hide no edge in a sleep. Two
  // edges in one sleep would need a pulse shorter than that; one edge in it is stored right
  // after, and the watch then counts the whole sleep.
  gap_start_ = earliest;
  gap_end_ = recent_count_ >= kPulsesToTrust ? earliest + shortest_recent() / 2 : 0;
}

void GiveWay::start_giving(uint64_t now) {
  giving_ = true;
  others_came_ = false;
  // A task that came back once (the scheduler moves it to and fro between CPUs) costs a
  // slice each time it comes: from then on the capture keeps giving way.
  if (figures_.alone_again > 0) may_stop_ = false;
  if (!figures_.others_came) figures_.others_came_after = now - armed_at_;
  figures_.others_came = true;
  last_yield_ = now;
  polling_allowed_ = polling_allowed_after(pause_sleep_);
  last_idle_check_ = now;
  have_idle_ = false;
  quiet_checks_ = 0;
}

void GiveWay::stop_giving(uint64_t now) {
  giving_ = false;
  alone_again_ = false;
  ++figures_.alone_again;
  last_look_ = now;
  short_holes_ = 0;
}

// A sleep that no other task took went by idle (the capture's own reads between the two
// readings run, and are not idle). The reading's ticks make it coarse, so half will do.
void GiveWay::cpu_idle(uint64_t now, std::optional<uint64_t> idle) {
  last_idle_check_ = now;
  if (!idle) {
    may_stop_ = false;
    return;
  }
  if (have_idle_) {
    uint64_t slept = figures_.slept - slept_at_check_;
    uint64_t idled = *idle >= idle_at_check_ ? *idle - idle_at_check_ : 0;
    bool quiet = slept > 0 && 2 * idled >= slept;
    quiet_checks_ = quiet ? quiet_checks_ + 1 : 0;
    if (quiet_checks_ >= kQuietChecksToStop) alone_again_ = true;
  }
  have_idle_ = true;
  idle_at_check_ = *idle;
  slept_at_check_ = figures_.slept;
}

// Until it gives way, the capture keeps its picture of the recent pulses, so that the
// first sleep after the change is as safe as any, and looks for the holes of another task.
void GiveWay::watch_for_others(uint64_t now, BlindSpotWatch& watch) {
  if (watch.tracking() && watch.stored() != stored_) note_store(watch);
  uint64_t hole = now > last_look_ ? now - last_look_ : 0;
  last_look_ = now;
  if (hole < us(kShortHoleOfAnotherTaskUs)) [[likely]]
    return;
  if (hole >= us(kHoleOfAnotherTaskUs)) {
    others_came_ = true;
    return;
  }
  if (short_holes_ == 0 || now - short_holes_from_ > us(kShortHolesStretchUs)) {
    short_holes_from_ = now;
    short_holes_ = 0;
  }
  if (++short_holes_ >= kShortHolesOfAnotherTask) others_came_ = true;
}

// Right after an edge is the best moment for any sleep: the next edge is furthest away. So
// a sleep for the share that falls due is taken there, and at any other moment only once it
// is overdue (a pause, or pulses too long to wait for).
uint64_t GiveWay::sleep_before_look(uint64_t now, BlindSpotWatch& watch) {
  if (!giving_) {
    watch_for_others(now, watch);
    return 0;
  }
  bool share_due = now - last_yield_ >= polling_allowed_ / 2;
  if (watch.tracking() && watch.stored() != stored_) {
    note_store(watch);
    uint64_t end = gap_end_ > lateness_allowed() ? gap_end_ - lateness_allowed() : 0;
    uint64_t gap = gap_end_ != 0 && end > now ? end - now : 0;
    uint64_t sleep = std::max(gap, share_due ? pause_sleep_ : 0);
    if (sleep >= us(kShortestSleepUs)) {
      if (gap_end_ != 0) watch.planned_sleep(gap_start_, gap_end_);
      ++figures_.sleeps_after_edges;
      return sleep;
    }
  }
  if (now - last_yield_ < polling_allowed_) return 0;
  // In a recording an edge can come at any moment of a pause. Without a capture (a dry run)
  // the sleeps stand for those a recording makes between edges, which leave room for the
  // wake-up's lateness: only a wake-up later than that counts.
  if (!watch.tracking()) watch.planned_sleep(now, now + pause_sleep_ + lateness_allowed());
  ++figures_.sleeps_in_pauses;
  return pause_sleep_;
}

void GiveWay::woke(uint64_t from, uint64_t asked, uint64_t woke) {
  uint64_t due = from + asked;
  uint64_t late = woke > due ? woke - due : 0;
  figures_.slept += woke > from ? woke - from : 0;
  figures_.latest_wake = std::max(figures_.latest_wake, late);
  lateness_ = std::max({late, lateness_ - lateness_ / kLatenessMemory, us(kLeastLatenessUs)});
  last_yield_ = woke;
  polling_allowed_ = polling_allowed_after(woke > from ? woke - from : 0);
  set_pause_rhythm();
}

}  // namespace dubrec
