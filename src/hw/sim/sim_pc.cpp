/*
 * Plays a PC's port accesses against a virtual clock that has no thread or timer of its own. The
 * earliest pending deadline (line change, stall, busy process, pacing step or time limit) is kept
 * in next_event_, so an access normally costs one comparison, and catch_up() does the work once
 * the clock has reached it. A method that moves one of these deadlines must therefore reschedule,
 * or the event is noticed late. disable() opens the timing window, arms the watch and lets busy
 * processes interrupt the capture; enable() undoes this.
 */
#include "hw/sim/sim_pc.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <string>
#include <thread>

#include "base/exit_error.h"
#include "base/settings.h"
#include "hw/console.h"
#include "hw/port_claim.h"
#include "hw/port_interrupt.h"
#include "hw/sim/sim_fault.h"

namespace dubrec {
namespace {

// The memory refresh toggles port 0x61 bit 4 each time timer channel 1 (count 18) ends.
constexpr SimTime kRefreshPeriod = sim_ticks(18);
constexpr uint8_t kRefreshBit = 0x10;
// With a speed set, the wall clock is consulted every 10 ms of virtual time.
constexpr SimTime kPaceStep = sim_ms(10);

// The dereference relies on sim_fault() not returning.
const CableWiring& wiring_of(int32_t cable) {
  const CableWiring* w = find_wiring(cable);
  if (!w) sim_fault("no cable %d: the simulated PC knows cables 0 to 3", cable);
  return *w;
}

}  // namespace

SimPc::SimPc() : io_cost_(sim_ns(kDefaultIoCostNs)), port_(kCableWirings[0]) {
  // Only LPT1 exists at first: the other table entries stay 0, which means absent.
  bios_[0] = kDefaultSimPortBase;
  schedule_next_event();
}

void SimPc::set_lpt(int n, uint16_t base) {
  // Numbers outside the table are ignored without a message.
  if (n >= 1 && n <= kLptCount) bios_[n - 1] = base;
}

void SimPc::set_io_cost(SimTime units) {
  // A free access would let a polling loop spin without time passing, for ever.
  if (units == 0) sim_fault("a port access must cost at least one unit of virtual time");
  io_cost_ = units;
}

// A cable fixed by plug_cable() wins here, and the one passed in is then not even looked up.
void SimPc::connect_datasette(uint16_t base, int32_t cable) {
  base_ = base;
  status_port_ = uint16_t(base + kStatusOffset);
  control_port_ = uint16_t(base + kControlOffset);
  wire(wiring_of(plugged_cable_.value_or(cable)));
}

void SimPc::plug_cable(int32_t cable) {
  plugged_cable_ = cable;
  wire(wiring_of(cable));
}

// The port gets the levels of this moment along with the wiring, so its registers match the new
// cable at once. lines_on_status_ must be right before disable(), which derives from it the
// register the watch is shown.
void SimPc::wire(const CableWiring& wiring) {
  port_.set_wiring(wiring, lines());
  lines_on_status_ = wiring.reg == LineRegister::status;
}

// Only the address is kept, so `kind` must live as long as it is in use here.
void SimPc::set_port_kind(const PortKind& kind) {
  kind_ = &kind;
  port_.set_control_readback(kind.control, lines());
}

namespace {

// The kernel's name of the port at `place`, "" where no kernel port stands for it.
std::string kernel_port_of(const PortPlace& place) {
  // Printer numbers count from 1 and kernel ports from 0: lptnum 1 is parport0. Otherwise the last
  // part of the device path is the name, or the whole text where it has no slash.
  if (place.lptnum > 0) return "parport" + std::to_string(place.lptnum - 1);
  size_t slash = place.device.rfind('/');
  return place.device.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

// As the kernel answers a claim: refused, or granted once the other program lets go.
void SimPc::claim(const PortPlace& place) {
  std::string kernel_port = kernel_port_of(place);
  if (kernel_port.empty()) return;
  std::vector<std::string> holders;
  if (kind_->holder) holders.push_back(kind_->holder);
  // The two refusals have no return of their own: they rely on fail() not coming back, or they
  // would fall into the next case.
  switch (kind_->claim) {
    case ClaimAnswer::granted:
      return;
    case ClaimAnswer::busy:
      fail(kExitUsage, refused_claim_line(place, kernel_port, EBUSY, holders));
    case ClaimAnswer::exclusive:
      fail(kExitUsage, refused_claim_line(place, kernel_port, ENXIO, holders));
    case ClaimAnswer::delayed:
      // A long wait is split so that the notice appears while it is still going on; the two parts
      // add up to claim_delay_ms. The test also keeps the subtraction from going below zero.
      if (kind_->claim_delay_ms > kClaimNoticeMs) {
        delay(kClaimNoticeMs);
        console_out(claim_wait_line(kernel_port));
        delay(kind_->claim_delay_ms - kClaimNoticeMs);
      } else {
        delay(kind_->claim_delay_ms);
      }
      return;
  }
}

// The claim comes first because it may end the run or move the clock. The interrupt is enabled
// last, on the port as finally wired; a negative irq means the port has none.
void SimPc::open_port(const PortPlace& place, int32_t cable) {
  claim(place);
  connect_datasette(capture_base(place.base), cable);
  if (kind_->irq >= 0) port_.enable_ack_interrupt(lines());
}

// Takes exactly one digit after the prefix: "/dev/parport0" gives bios_[0], while "/dev/parport12"
// gives 0, the same answer as for an absent port.
uint64_t SimPc::device_base(const std::string& device) {
  constexpr std::string_view kPrefix = "/dev/parport";
  if (!device.starts_with(kPrefix) || device.size() != kPrefix.size() + 1) return 0;
  int n = device.back() - '0';
  return n >= 0 && n < kLptCount ? bios_[size_t(n)] : 0;
}

namespace {

std::string form_phrase(CaptureForm form) {
  switch (form) {
    case CaptureForm::nice:
      return "nice -20";
    case CaptureForm::fifo:
      return "SCHED_FIFO";
    case CaptureForm::give_way:
      return "SCHED_FIFO, giving way between edges";
  }
  return {};
}

}  // namespace

// Empty when there is nothing to report. With two busy processes and no interrupts it reads
// "Timing set-up: CPU 0, shared with 2 busy processes, nice -20."; the interrupt part depends on
// interrupts taken, not on the port merely having an IRQ.
std::string SimPc::timing_setup_lines() const {
  if (port_interrupts_ == 0 && !busy_) return {};
  // The simulated PC has one CPU: the capture's, which serves the port's IRQ as well.
  std::string text = "Timing set-up: CPU 0";
  if (busy_)
    text += format(", shared with %d busy process%s, ", busy_->processes(),
                   busy_->processes() == 1 ? "" : "es") +
            form_phrase(busy_->form());
  if (port_interrupts_ == 0) return text + ".\n";
  PortInterrupt irq{kind_->irq, {0}};
  return text + ", " + port_irq_phrase(irq, 0) +
         format(" (%llu interrupts).\n", static_cast<unsigned long long>(port_interrupts_)) +
         "For better timing: " + port_irq_hint(irq) + ".\n";
}

void SimPc::share_cpu(int processes, CaptureForm form) {
  busy_.emplace(processes, form);
  schedule_next_event();
}

// --- Lines ---

void SimPc::set_lines(uint8_t read, uint8_t sense) {
  if (read > 1 || sense > 1) sim_fault("line levels are 0 or 1, not %u/%u", read, sense);
  lines_.set_levels({read, sense});
  update_port();
  schedule_next_event();
}

// A fall of the Ack pin with the ACK interrupt on takes the CPU away for the interrupt.
void SimPc::update_port() {
  // Has to be read before the update, since the fall shows only as a difference between the status
  // before and after it.
  bool ack_was_high = (port_.status() & kAckPin) != 0;
  port_.update(lines_.levels());
  if (ack_was_high && (port_.status() & kAckPin) == 0 && port_.ack_interrupt_enabled()) {
    ++port_interrupts_;
    now_ += sim_ns(kind_->irq_cost_ns);
  }
}

void SimPc::script_lines(std::vector<LineChange> changes) {
  lines_.script(std::move(changes));
  catch_up();
}

void SimPc::set_line_source(LineSource* source) {
  lines_.set_source(source);
  catch_up();
}

void SimPc::lines_changed() {
  lines_.refill();
  catch_up();
}

LineLevels SimPc::lines() {
  // advance() moves the clock without handling events, so the levels may be behind until this has
  // run.
  if (now_ >= next_event_) catch_up();
  return lines_.levels();
}

// --- Clock ---

void SimPc::set_speed(double speed) {
  speed_ = speed > 0 ? speed : 0;
  // Both origins are taken together, so time already passed is not reckoned at the new speed.
  pace_origin_ = now_;
  wall_origin_ = std::chrono::steady_clock::now();
  // At speed 0 the checkpoint is never reached, which also keeps pace() from dividing by zero.
  pace_next_ = speed_ > 0 ? now_ + kPaceStep : kSimNever;
  schedule_next_event();
}

void SimPc::set_time_limit(SimTime limit) {
  time_limit_ = limit;
  schedule_next_event();
}

// --- Blind spots ---

namespace {

// splitmix64: a few lines, and the same numbers on every machine for a seed.
uint64_t next_random(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// In [0, 1).
double random_fraction(uint64_t& state) {
  // The top 53 bits fit a double exactly, and the largest result is 1 - 2^-53, so 1 itself never
  // comes out.
  return double(next_random(state) >> 11) * 0x1.0p-53;
}

}  // namespace

void SimPc::set_stalls(double per_second, SimTime longest, uint64_t seed) {
  stall_rate_ = per_second > 0 ? per_second : 0;
  // At least the shortest stall, or the unsigned subtraction in plan_next_stall() would wrap.
  stall_longest_ = std::max(longest, sim_us(1));
  stall_state_ = seed;
  // An empty list makes planning skip the scripted branch, whatever index next_scripted_ still
  // holds.
  scripted_stalls_.clear();
  // The first random gap is added to this, so it counts from now.
  next_stall_ = now_;
  plan_next_stall();
  schedule_next_event();
}

void SimPc::script_stalls(std::vector<Stall> stalls) {
  // With no rate, planning ends in kSimNever after the last scripted stall.
  stall_rate_ = 0;
  scripted_stalls_ = std::move(stalls);
  next_scripted_ = 0;
  plan_next_stall();
  schedule_next_event();
}

void SimPc::plan_next_stall() {
  if (next_scripted_ < scripted_stalls_.size()) {
    next_stall_ = scripted_stalls_[next_scripted_].at;
    next_stall_length_ = scripted_stalls_[next_scripted_].length;
    ++next_scripted_;
  } else if (stall_rate_ > 0) {
    // Turns an even fraction into an exponential gap: 0.5 at a rate of 2 per second gives 0.693 /
    // 2, about 0.35 s. The fraction is below 1, so the logarithm stays finite.
    double gap = -std::log(1.0 - random_fraction(stall_state_)) / stall_rate_;
    // Counted from the previous stall's planned time, not from its end, and at least one unit
    // later.
    next_stall_ += std::max<SimTime>(1, sim_seconds(gap));
    SimTime shortest = sim_us(1);
    // The + 1 makes the longest length reachable, as the cast rounds down. The gap is drawn before
    // the length; swapping the draws would change the stalls a seed gives.
    next_stall_length_ =
        shortest + SimTime(random_fraction(stall_state_) * double(stall_longest_ - shortest + 1));
  } else {
    next_stall_ = kSimNever;
  }
}

// The clock jumps: whatever the program was about to do happens that much later.
void SimPc::stall() {
  // A jump may carry the clock past further stalls, which then follow at once: with stalls at 100
  // for 50 units and at 120 for 10, the clock goes from 100 to 150 and then to 160.
  while (now_ >= next_stall_) {
    now_ += next_stall_length_;
    ++stalls_made_;
    SimTime was = next_stall_;
    plan_next_stall();
    if (next_stall_ < was) next_stall_ = was;  // scripted out of order: at once
  }
}

// Sources that are idle report kSimNever and so drop out of the minimum.
void SimPc::schedule_next_event() {
  next_event_ =
      std::min({lines_.next_change(), pace_next_, time_limit_, next_stall_, next_busy_stop()});
}

void SimPc::catch_up() {
  // What moves the clock comes first, so that the lines are then brought to the time finally
  // reached. An interrupt in update_port() may add more time; the limit and pacing see it below,
  // and a stall it makes due waits for the next catch-up.
  if (now_ >= next_stall_) stall();
  // The others' turn: the capture runs on that much later.
  while (now_ >= next_busy_stop())
    now_ += busy_->stop(now_);
  if (lines_.advance(now_)) update_port();
  if (now_ >= time_limit_)
    sim_fault("virtual time passed its limit of %.3f s (does the loop ever end?)",
              sim_to_seconds(time_limit_));
  if (now_ >= pace_next_) pace();
  schedule_next_event();
}

void SimPc::pace() {
  // Reckoned from the origin, not from the last checkpoint, so sleeping errors do not add up: at
  // speed 2, 10 virtual seconds are due after 5 real ones. If that instant has passed, there is no
  // sleep and the simulation catches up.
  double virtual_seconds = sim_to_seconds(now_ - pace_origin_);
  auto due = wall_origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(virtual_seconds / speed_));
  std::this_thread::sleep_until(due);
  pace_next_ = now_ + kPaceStep;
}

void SimPc::delay(unsigned milliseconds) {
  now_ += sim_ms(milliseconds);
  // Paced, the wait takes its wall time here, not at the next port access: a program that
  // opens its timing window right after a delay must not spend the delay inside it.
  if (now_ >= next_event_) catch_up();
}

// --- Ports ---

uint8_t SimPc::system_control() const {
  // The bit is the parity of the refresh periods passed: 0 up to unit 17999, set from 18000, 0
  // again from 36000.
  return (now_ / kRefreshPeriod) & 1 ? kRefreshBit : 0;
}

void SimPc::disable() {
  // The probe must not run on into the timing window.
  if (probe_ && probe_->running()) probe_->stop();
  // Busy stops count only while this is false, so it must be cleared before the event is
  // rescheduled below.
  interrupts_enabled_ = false;
  arm_watch(now_, kSimUnitsPerSecond);
  if (busy_) {
    busy_->open(now_);
    // What dubrec leaves others on a kernel with its default settings (share_to_give).
    constexpr double kShareOfDefaultKernel = 0.1;
    if (busy_->form() == CaptureForm::give_way)
      arm_give_way(now_, kSimUnitsPerSecond, kShareOfDefaultKernel);
    schedule_next_event();
  }
  // Read after arm_watch(), which settles whether there is a watch. At most one of the two
  // register flags is then set, so inp() tests a single flag per register.
  watching_ = watch_.armed();
  watching_status_ = watching_ && lines_on_status_;
  watching_control_ = watching_ && !lines_on_status_;
}

void SimPc::enable() {
  disarm_watch();
  disarm_give_way();
  watching_ = watching_status_ = watching_control_ = false;
  interrupts_enabled_ = true;
  // Busy stops no longer count from here, so the next event may move later.
  schedule_next_event();
}

// The capture sleeps before it looks at the lines, and the busy processes run meanwhile.
void SimPc::give_way_now() {
  // Zero means look at once. disable() arms giving way only when busy_ is set, which the use of
  // busy_ below relies on.
  SimTime asked = give_way_.sleep_before_look(now_, watch_);
  if (asked == 0) return;
  SimTime from = now_;
  now_ = busy_->sleep(now_, asked);
  give_way_.woke(from, asked, now_);
  // The clock and the busy processes have moved on, and inp() compares against next_event_ right
  // after this.
  schedule_next_event();
}

// Sleeping comes before catching up, so the value is that of the lines at waking. The access cost
// is added last: value, watch and log all carry the time at which the access began.
uint8_t SimPc::inp(uint16_t port) {
  if (give_way_.armed() && is_line_port(port)) [[unlikely]]
    give_way_now();
  if (now_ >= next_event_) catch_up();
  uint8_t value;
  if (port == status_port_) {
    if (watching_status_) watch_.line_read(now_);
    value = port_.status();
  } else if (port == kTimerChannel0Port) {
    value = timer_.read_data();
  } else if (port == kSystemControlPort) {
    value = system_control();
  } else if (port == control_port_) {
    if (watching_control_) watch_.line_read(now_);
    value = port_.control();
  } else {
    // `value` is still unset in this branch, so sim_fault() must not return.
    sim_fault("read of port 0x%04X: nothing there (datasette at 0x%04X, cable %s)", port, base_,
              port_.wiring().name);
  }
  if (logging_) log(port, value, false);
  ++accesses_;
  now_ += io_cost_;
  return value;
}

void SimPc::outp(uint16_t port, uint8_t value) {
  if (now_ >= next_event_) catch_up();
  if (port == kTimerCommandPort) {
    timer_.write_command(value, now_);
    // The command has to reach the timer first, for the watch is given the count that this very
    // latch took.
    if (value == kTimerLatchChannel0 && watching_) watch_.latch(now_, timer_.latched_count());
  } else if (port == kTimerChannel0Port) {
    timer_.write_data(value, now_);
  } else if (port == control_port_) {
    port_.write_control(value, lines_.levels());
  } else {
    sim_fault("write of 0x%02X to port 0x%04X: not simulated (datasette at 0x%04X)", value, port,
              base_);
  }
  if (logging_) log(port, value, true);
  ++accesses_;
  now_ += io_cost_;
}

void SimPc::log_accesses(size_t max_entries) {
  logging_ = max_entries > 0;
  log_max_ = max_entries;
  log_.clear();
  // Reserved in advance, so that keeping entries never reallocates.
  log_.reserve(max_entries);
  not_logged_ = 0;
}

void SimPc::log(uint16_t port, uint8_t value, bool write) {
  if (log_.size() < log_max_)
    log_.push_back({now_, port, value, write});
  else
    ++not_logged_;
}

// --- Machine services ---

uint8_t* SimPc::allocate_capture_buffer(size_t size) {
  // A request of exactly the limit still succeeds.
  if (memory_limit_ && size > *memory_limit_) return nullptr;
  return Machine::allocate_capture_buffer(size);
}

void SimPc::probe_cpus_with(CpuProbe* probe, std::vector<int> cpus) {
  probe_ = probe;
  probe_cpus_ = std::move(cpus);
}

unsigned SimPc::begin_cpu_probe() {
  if (!probe_ || probe_->running()) return 0;
  // Whole nanoseconds, rounded down: a frequency of 985248 gives 1014. A frequency of 0 takes the
  // largest value instead of dividing by zero.
  uint64_t unit_ns = frequency ? kNsPerSecond / frequency : UINT64_MAX;
  probe_->start(probe_cpus_, unit_ns, kCpuProbeNs);
  return kCpuProbeMs;
}

void SimPc::console_written(Channel channel, std::string_view text, bool in_window) {
  // The precision limits the print to the view's length, as a string_view need not end in a zero
  // byte.
  if (in_window || !interrupts_enabled_)
    sim_fault("console output inside the timing window at %.6f s: \"%.*s\"", sim_to_seconds(now_),
              int(text.size()), text.data());
  // Runs before this call returns, so lines the hook changes are in place for the program's next
  // access.
  if (console_hook_) console_hook_(*this, channel, text);
}

}  // namespace dubrec
