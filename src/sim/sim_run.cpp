#include "sim/sim_run.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/exit_error.h"
#include "base/units.h"
#include "base/version.h"
#include "display/presenter.h"
#include "flow/run.h"
#include "hw/console.h"
#include "hw/sim/sim_pc.h"
#include "sim/demo_tape.h"
#include "sim/head_jitter.h"
#include "sim/pass_plan.h"
#include "sim/sim_world.h"
#include "tap/tap_reader.h"
#include "tap/tape_file.h"

namespace dubrec {
namespace {

// The virtual user presses a key as soon as the program waits for one; with a window to
// look at, a few seconds later, so the final screen can be seen. A key pressed while the
// program waits for PLAY (Scenario::key_at_pass) is there to be seen and read.
void press_key_when_asked(bool window_shown, SimWorld& world, SimPc& pc) {
  set_key_poll([&world, &pc] { return world.key_waiting(pc.now()); });
  set_key_reader([window_shown, &world, &pc] {
    if (world.key_waiting(pc.now())) {
      world.take_key();
      return int('\r');
    }
    if (window_shown) std::this_thread::sleep_for(std::chrono::seconds(3));
    return int('\r');
  });
}

// The screen as the program left it. A failure is reported but does not change the exit
// code: the recording itself is not affected.
void save_screenshot(const std::string& path) {
  std::string error;
  if (!save_screen_png(path, error))
    console_err("dubrec-sim: couldn't save the screenshot " + path + ": " + error + "\n");
}

// Pass 1 plays as ever: from the start at the nominal speed. Later passes start where the
// user's rewinding left the tape, at the motor's speed of the day.
std::vector<TapeMotion> pass_motions(const SimOptions& o, const TapeSignal& tape) {
  PassSpread spread{uint32_t(kMostPasses), o.pass_speed_spread_ppm, o.pass_start_spread_ms, o.seed};
  std::vector<TapeMotion> motions = plan_passes(tape, spread);
  motions.front() = TapeMotion{};
  return motions;
}

Scenario scenario_of(const SimOptions& o, const TapeSignal& first_tape) {
  Scenario s;
  s.passes = pass_motions(o, first_tape);
  s.running_at_start = o.running;
  s.reaction = sim_ms(o.reaction_ms);
  s.lead_in = sim_ms(o.lead_in_ms);
  s.tail = sim_ms(o.tail_ms);
  s.key_at_pass = o.key_at_pass;
  return s;
}

void set_up_pc(SimPc& pc, const SimOptions& o) {
  for (auto [n, base] : o.lpt_bases)
    pc.set_lpt(n, base);
  pc.set_memory_limit(o.memory_limit);
  pc.set_io_cost_ns(o.io_ns);
  if (o.cable) pc.plug_cable(*o.cable);
  pc.set_port_kind(*find_port_kind(o.port_kind));
  if (o.speed > 0) pc.set_speed(o.speed);
  if (o.stalls_per_second > 0) pc.set_stalls(o.stalls_per_second, sim_us(o.stall_max_us), o.seed);
  if (o.busy_processes >= 0) pc.share_cpu(o.busy_processes, o.busy_form);
}

int run_program(const SimOptions& o) {
  std::vector<TapeSignal> tapes = load_tapes(o);
  for (size_t i = 0; i < tapes.size(); ++i)
    add_head_jitter(tapes[i], o.jitter_units, o.seed + i);
  SimPc pc;
  set_up_pc(pc, o);
  Scenario scenario = scenario_of(o, tapes.front());
  SimWorld world(std::move(tapes), std::move(scenario));
  world.attach(pc);
  MachineScope scope(pc);

  PresenterConfig presenter;
  presenter.kind = o.window && window_available() ? PresenterKind::window : PresenterKind::headless;
  presenter.window_title = "dubrec-sim";
  press_key_when_asked(presenter.kind == PresenterKind::window, world, pc);

  std::vector<const char*> args;
  for (const auto& a : o.program_args)
    args.push_back(a.c_str());
  args.push_back(nullptr);
  int code = run_with_presenter(presenter, [&] {
    int code = dubrec_main(int(args.size()) - 1, args.data());
    if (o.screenshot) save_screenshot(*o.screenshot);
    return code;
  });
  // The user and the PC go with this run.
  set_key_poll({});
  set_key_reader({});
  return code;
}

}  // namespace

std::vector<TapeSignal> load_tapes(const SimOptions& o) {
  if (o.tape_paths.empty()) return {demo_tape()};
  std::vector<TapeSignal> tapes;
  for (const std::string& path : o.tape_paths) {
    TapReadResult r = read_tape_file(path);
    if (!r.tap) {
      bool unreadable = r.error.find("cannot open") != std::string::npos ||
                        r.error.find("read error") != std::string::npos;
      fail(unreadable ? kSimExitNoTape : kSimExitBadTape, "dubrec-sim: " + r.error + "\n");
    }
    tapes.push_back(tape_signal_of(*r.tap));
  }
  return tapes;
}

int dubrec_sim_main(int argc, const char* const* argv) {
  SimOptionsResult parsed = parse_sim_options(argc, argv);
  if (!parsed.error.empty()) {
    console_err(parsed.error + "\n");
    return kSimExitUsage;
  }
  if (parsed.options.help) {
    console_out(sim_help_text());
    return 0;
  }
  if (parsed.options.version) {
    console_out(std::string("dubrec-sim ") + kVersion + "\n");
    return 0;
  }
  try {
    return run_program(parsed.options);
  } catch (const ExitError& e) {
    // Only the simulator's own failures get here; dubrec_main catches the program's.
    console_err(e.message());
    return e.code();
  }
}

}  // namespace dubrec
