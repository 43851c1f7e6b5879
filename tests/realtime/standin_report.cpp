/*
 * Turns the settings, port counters, claim counts and tape passes into one string of key=value
 * lines, and leaves writing it out to the caller. Facts about the whole run come first, then a
 * block per pass under a pass.<i>. prefix, then the gap totals under the same key names without a
 * prefix. A small line builder holds the growing text and the load time that timestamps are
 * counted from. Things that did not happen, such as a stop, get no line, so a reader must allow
 * for missing keys.
 */
#include "realtime/standin_report.h"

#include <cstdio>

#include "hw/sim/cable_wiring.h"
#include "hw/sim/port_kind.h"

namespace dubrec::realtime {
namespace {

class Lines {
 public:
  explicit Lines(uint64_t origin_ns) : origin_(origin_ns) {}
  void add(const std::string& key, const std::string& value) { text_ += key + "=" + value + "\n"; }
  void add(const std::string& key, uint64_t value) { add(key, std::to_string(value)); }
  void add_time(const std::string& key, uint64_t ns) {
    char s[32];
    // The subtraction is unsigned and its result is then read as signed, so a moment before the
    // origin comes out negative instead of huge: 250 ms early gives -0.250000, and 1.5 s after
    // gives 1.500000.
    std::snprintf(s, sizeof s, "%.6f", double(int64_t(ns - origin_)) / 1e9);
    add(key, s);
  }
  void add_us(const std::string& key, uint64_t ns) {
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", double(ns) / 1e3);
    add(key, s);
  }
  void add_gaps(const std::string& prefix, const ReadGaps& g) {
    add(prefix + "gaps_over_10us", g.over_short);
    add(prefix + "gaps_over_100us", g.over_long);
    add_us(prefix + "longest_gap_us", g.longest_ns);
  }
  void add_split(const std::string& prefix, const GapSplit& g) {
    add(prefix + "sleeps", g.sleeps);
    add_us(prefix + "slept_us", g.slept_ns);
    add(prefix + "unplanned_gaps_over_10us", g.unplanned.over_short);
    add(prefix + "unplanned_gaps_over_100us", g.unplanned.over_long);
    add_us(prefix + "longest_unplanned_gap_us", g.unplanned.longest_ns);
    add(prefix + "edges_during_sleeps", g.edges_during_sleeps);
  }
  const std::string& text() const { return text_; }

 private:
  uint64_t origin_;
  std::string text_;
};

}  // namespace

std::string standin_report(const ReportInput& in) {
  const StandinSettings& s = in.settings;
  const RealtimeDatasette& d = in.datasette;
  Lines out(in.origin_ns);
  out.add("tape", in.tape_name);
  // s.cable must be a cable that find_wiring knows, since the result is dereferenced at once; the
  // CABLE setting stores only such ones.
  out.add("cable", find_wiring(s.cable)->name);
  out.add("read_ns", s.read_ns);
  out.add("seed", s.seed);
  out.add("status_reads", in.port.status_reads());
  out.add("control_reads", in.port.control_reads());
  out.add("control_writes", in.port.control_writes());
  char latch[8];
  std::snprintf(latch, sizeof latch, "0x%02X", in.port.control_latch());
  out.add("control_latch", latch);
  // Taken from the latch as it stands when the report is made, so an interrupt that was enabled
  // and switched off again shows as 0.
  out.add("ack_interrupt", (in.port.control_latch() & kAckInterruptEnable) ? 1 : 0);
  out.add("port_kind", s.port_kind);
  out.add("claims", in.claims.claims);
  out.add("exclusive_asked", in.claims.exclusive_asked);
  out.add("kernel_log_errors", in.claims.kernel_log_errors);
  out.add("real_time_refused", in.real_time_refused);
  if (d.first_read_ns()) out.add_time("first_read_s", *d.first_read_ns());
  if (d.stop_pressed_ns()) out.add_time("stop_pressed_s", *d.stop_pressed_ns());
  out.add("passes_planned", d.passes_planned());
  out.add("passes_played", d.passes().size());
  ReadGaps all;
  GapSplit all_split;
  for (size_t i = 0; i < d.passes().size(); ++i) {
    const PassRecord& r = d.passes()[i];
    std::string p = "pass." + std::to_string(i) + ".";
    out.add(p + "first_pulse", r.motion.first_pulse);
    out.add(p + "speed_ppm", r.motion.speed_ppm);
    out.add_time(p + "play_s", r.play_ns);
    out.add_time(p + "signal_start_s", r.signal_start_ns);
    out.add_time(p + "signal_end_s", r.signal_end_ns);
    if (r.stopped) out.add_time(p + "stop_s", r.stop_ns);
    out.add(p + "edges_on_tape", r.edges_on_tape);
    out.add(p + "edges_played", r.edges_played);
    out.add(p + "reads_in_signal", r.reads_in_signal);
    out.add_gaps(p, r.gaps);
    out.add_split(p, r.split);
    // The figures of each pass are merged here, so the totals below cover the passes played and
    // not the ones merely planned.
    all.add(r.gaps);
    all_split.add(r.split);
  }
  out.add_gaps("", all);
  out.add_split("", all_split);
  return out.text();
}

}  // namespace dubrec::realtime
