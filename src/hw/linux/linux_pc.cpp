#include "hw/linux/linux_pc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>
#include <cerrno>

#include "base/settings.h"
#include "hw/console.h"
#include "hw/linux/bios_table.h"
#include "hw/linux/device_interrupts.h"
#include "hw/linux/kernel_ports.h"
#include "hw/linux/port_refusal.h"
#include "hw/linux/probe_threads.h"
#include "hw/linux/root_files.h"
#include "hw/linux/scheduling_facts.h"

namespace dubrec {
namespace {

constexpr size_t kSmallestPageSize = 4096;
// The X1541 cable puts its lines on the control register, every other on the status one.
constexpr int32_t kCableX1541 = 1;
// The C64S interface has the tape's read line on the Ack pin.
constexpr int32_t kCableC64s = 0;
constexpr uint8_t kAckInterruptEnable = 0x10;
constexpr unsigned kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000;

}  // namespace

LinuxPc::LinuxPc(LinuxPcParts parts)
    : root_(std::move(parts.root)),
      openers_(parts.openers ? *parts.openers : system_port_openers()),
      clock_(parts.clock ? *parts.clock : raw_monotonic_clock()),
      capabilities_(parts.capabilities ? *parts.capabilities : process_capabilities()),
      timer_(clock_),
      // Real threads need a clock they can all read: the real one, whatever the timer's is.
      own_probe_cpus_(
          parts.probe_cpus ? nullptr : std::make_unique<PinnedProbeThreads>(raw_monotonic_clock())),
      probe_cpus_(parts.probe_cpus ? *parts.probe_cpus : *own_probe_cpus_),
      probe_(probe_cpus_),
      window_(under_root(root_, "/dev/cpu_dma_latency")),
      idle_time_(under_root(root_, "/proc/stat")) {
  timer_.show_latches_to(&watch_);
}

LinuxPc::~LinuxPc() = default;

uint8_t LinuxPc::inp(uint16_t port) {
  // The time of a look at the lines is taken before the read: the pins are sampled after.
  if (port_ && port == line_port_ && (watch_.armed() || give_way_.armed())) {
    uint64_t now = clock_.now_ns();
    if (give_way_.armed()) now = give_way_before_look(now);
    if (watch_.armed()) watch_.line_read(now);
  }
  if (port_) {
    if (port == status_port_) return port_->read_status();
    if (port == control_port_) return port_->read_control();
  }
  if (EmulatedTimer::serves_read(port)) return timer_.read(port);
  refuse_port(PortDirection::read, port);
}

uint64_t LinuxPc::give_way_before_look(uint64_t now) {
  uint64_t sleep = give_way_.sleep_before_look(now, watch_);
  if (sleep == 0) [[likely]] {
    if (give_way_.others_came()) [[unlikely]]
      give_way_to_others(now);
    return now;
  }
  // The idle time is read in the time of a sleep, where no edge can come.
  uint64_t spent = 0;
  if (give_way_.idle_check_due(now)) [[unlikely]]
    spent = check_whether_others_have_gone(now);
  if (spent < sleep) clock_.sleep_ns(sleep - spent);
  uint64_t woke = clock_.now_ns();
  give_way_.woke(now, sleep, woke);
  return woke;
}

// Where the capture's sleeps went by idle, the task that wanted the CPU has gone (or the
// scheduler moved it to another CPU): sleeps then only cost wake-ups, and the capture goes
// back to nice -20, watching for the next one. Returns the time it took.
uint64_t LinuxPc::check_whether_others_have_gone(uint64_t now) {
  give_way_.cpu_idle(now, idle_time_.idle_ns(window_.outcome().cpu));
  uint64_t after = clock_.now_ns();
  if (give_way_.alone_again()) {
    if (window_.drop_fifo())
      give_way_.stop_giving(after);
    else
      give_way_.cpu_idle(after, std::nullopt);  // stays as it is, and stops asking
  }
  return after > now ? after - now : 0;
}

// Another task wants the capture's CPU: at nice -20 it would get slices of milliseconds, in
// which the tape plays on. At SCHED_FIFO it gets the capture's sleeps instead.
void LinuxPc::give_way_to_others(uint64_t now) {
  if (window_.take_fifo())
    give_way_.start_giving(now);
  else
    disarm_give_way();
}

void LinuxPc::outp(uint16_t port, uint8_t value) {
  if (port_ && port == control_port_) return port_->write_control(value);
  if (EmulatedTimer::serves_write(port)) return timer_.write(port, value);
  refuse_port(PortDirection::write, port);
}

namespace {

// The lines of a port with nothing on it, for a dry run without one: the status bits read 1
// but for BUSY, the control bits read what the BIOS leaves.
class IdlePort : public PortBackend {
 public:
  uint8_t read_status() override { return 0x7F; }
  uint8_t read_control() override { return 0xCC; }
  void write_control(uint8_t) override {}
};

}  // namespace

void LinuxPc::open_port(const PortPlace& place, int32_t cable) {
  PortAccess access = open_port_access(place, cable, root_, openers_, capabilities_);
  port_setup_ = access.setup_lines;
  use_port(std::move(access), capture_base(place.base), cable);
}

std::string LinuxPc::missing_port_lines(int32_t) {
  std::string known;
  for (auto [n, base] : kernel_ports(root_)) {
    std::string option = n < kLptCount ? format("-lpt%d", n + 1) : format("-a /dev/parport%d", n);
    known += format("%s parport%d at %04llx (%s)", known.empty() ? "" : ",", n,
                    static_cast<unsigned long long>(base), option.c_str());
  }
  std::string line = known.empty() ? "" : "The kernel knows" + known + ". ";
  return line +
         "Check that the card is seen (lspci -v) and which ports parport_pc took (dmesg | grep "
         "parport); load it for a card it left with the card's I/O ranges (sudo modprobe "
         "parport_pc io=0xBASE io_hi=0xBASE_HI), or give the port by hand: -a BASE.\n";
}

uint64_t LinuxPc::clock_ms() {
  return clock_.now_ns() / uint64_t(kNsPerMs);
}

uint64_t LinuxPc::device_base(const std::string& device) {
  int n = kernel_port_of_device(device);
  return n >= 0 ? kernel_port_base(root_, n) : 0;
}

void LinuxPc::open_no_port(uint16_t base, int32_t cable) {
  PortAccess idle;
  idle.port = std::make_unique<IdlePort>();
  idle.how = "no port";
  use_port(std::move(idle), base, cable);
}

// The claim of a port with an IRQ switches its ACK interrupt on (control bit 4), and ppdev's
// writes cannot switch it off: every fall of the Ack pin then interrupts a CPU. Only the C64S
// interface has the tape there, its read line. A cable set-up through direct port I/O writes
// the whole register, bit 4 clear; the C64S interface writes nothing, so the bit stays as the
// last driver left it.
PortInterrupt LinuxPc::ack_interrupt(int kernel_port, bool through_ppdev, int32_t cable) {
  if (cable != kCableC64s || kernel_port < 0) return {};
  PortInterrupt irq = kernel_port_interrupt(root_, kernel_port);
  if (irq.irq < 0) return {};
  if (!through_ppdev && (port_->read_control() & kAckInterruptEnable) == 0) return {};
  return irq;
}

void LinuxPc::use_port(PortAccess access, uint16_t base, int32_t cable) {
  port_ = std::move(access.port);
  port_how_ = std::move(access.how);
  status_port_ = uint16_t(base + kStatusOffset);
  control_port_ = uint16_t(base + kControlOffset);
  line_port_ = cable == kCableX1541 ? control_port_ : status_port_;
  // Read now: the window itself may not touch files.
  plan_ = plan_timing_window(read_scheduling_facts(root_), allowed_cpus_of_this_thread(),
                             read_device_interrupts(root_),
                             ack_interrupt(access.kernel_port, access.through_ppdev, cable));
  rights_ = {capabilities_.root(), capabilities_.holds(Capability::sys_nice),
             capabilities_.holds(Capability::ipc_lock), capabilities_.grant_command()};
}

void LinuxPc::give_up_rights() {
  if (capabilities_.root() || capabilities_.drop_all()) return;
  console_err(
      "Warning: a thread of dubrec still holds capabilities after the capture; they could not "
      "be dropped.\n");
}

// With one candidate there is nothing to compare, but a lane there still shows whether
// another task runs on it, while the user reaches for PLAY; it is worth no wait of its own.
unsigned LinuxPc::begin_cpu_probe() {
  if (plan_.cpu_isolated || probe_.running()) return 0;
  bool compare = worth_probing(plan_.choice);
  if (!compare && (plan_.choice.candidates.empty() || plan_.program_shares_the_cpu)) return 0;
  uint64_t unit_ns = frequency ? kNsPerSecond / frequency : UINT64_MAX;
  sole_candidate_figures_.clear();
  probe_.start(plan_.choice.candidates, unit_ns, kCpuProbeNs);
  return compare ? kCpuProbeMs : 0;
}

// The probe's threads end here, before the window opens: they would compete with the capture.
void LinuxPc::take_the_probes_choice() {
  if (!probe_.running()) return;
  probe_.stop();
  if (!worth_probing(plan_.choice)) {
    sole_candidate_figures_ = probe_.figures();
    return;
  }
  choose_by_probe(plan_.choice, probe_.figures());
  plan_.cpu = plan_.choice.cpu;
}

std::string LinuxPc::cpu_choice_lines() const {
  return plan_.cpu_isolated ? std::string() : choice_lines(plan_.choice);
}

// A probe lane on a CPU where another task runs sees its slices as holes, and loses a good
// part of its time to them. A hole alone may be the program's own thread that waits for
// PLAY, until the scheduler moves it to another CPU.
bool LinuxPc::probe_saw_others_on_the_choice() const {
  constexpr uint64_t kShareOfAnotherTask = 10;  // in percent of the lane's time, at least
  auto saw_others = [this](const ProbeFigures& f) {
    return f.cpu == plan_.cpu && f.looked_ns > 0 && f.longest_ns >= kHoleOfAnotherTaskUs * 1000 &&
           f.blind_ns * 100 >= f.looked_ns * kShareOfAnotherTask;
  };
  return std::any_of(plan_.choice.figures.begin(), plan_.choice.figures.end(), saw_others) ||
         std::any_of(sole_candidate_figures_.begin(), sole_candidate_figures_.end(), saw_others);
}

void LinuxPc::disable() {
  take_the_probes_choice();
  bool others_there = others_seen_ || probe_saw_others_on_the_choice();
  window_.open(plan_);
  uint64_t now = clock_.now_ns();
  arm_watch(now, kNsPerSecond);
  const WindowOutcome& o = window_.outcome();
  if (!o.fifo_on_demand) return;
  arm_give_way(now, kNsPerSecond, plan_.share, true, o.cpu >= 0 && !plan_.program_shares_the_cpu);
  if (others_there) give_way_to_others(now);
}

void LinuxPc::enable() {
  if (!window_.is_open()) return;
  // A pass that ended giving way to another task leaves it to the next: the task is still
  // there, and the next pass need not lose a slice to find it.
  others_seen_ = give_way_.armed() && give_way_.figures().on_demand && give_way_.giving();
  disarm_watch();
  disarm_give_way();
  WindowOutcome outcome = window_.outcome();
  window_.close();
  last_window_ = TimingSummary{plan_, outcome, buffer_locked_, rights_, give_way_.figures()};
}

std::string LinuxPc::timing_setup_lines() const {
  return last_window_ ? dubrec::timing_setup_lines(*last_window_) : std::string();
}

void LinuxPc::delay(unsigned milliseconds) {
  timespec ts{time_t(milliseconds / kMsPerSecond), long(milliseconds % kMsPerSecond) * kNsPerMs};
  // Sleep the whole time even when a signal interrupts the sleep.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

BiosLptTable LinuxPc::bios_lpt_table() {
  return read_linux_lpt_table(root_);
}

bool LinuxPc::lock_memory(void* data, size_t size) {
  buffer_locked_ = mlock(data, size) == 0;
  return buffer_locked_;
}

void LinuxPc::unlock_memory(void* data, size_t size) {
  munlock(data, size);
}

uint8_t* LinuxPc::allocate_capture_buffer(size_t size) {
  uint8_t* buffer = Machine::allocate_capture_buffer(size);
  if (buffer && !buffer_locked_) {
    long page = sysconf(_SC_PAGESIZE);
    size_t step = page > 0 ? size_t(page) : kSmallestPageSize;
    // A write, since a read would only map the shared zero page.
    for (size_t i = 0; i < size; i += step)
      static_cast<volatile uint8_t*>(buffer)[i] = 0;
  }
  return buffer;
}

}  // namespace dubrec
