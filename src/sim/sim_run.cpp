#include "sim/sim_run.h"

#include <vector>

#include "base/exit_error.h"
#include "flow/run.h"
#include "hw/console.h"
#include "hw/sim/sim_pc.h"
#include "sim/demo_tape.h"
#include "sim/sim_world.h"
#include "tap/tap_reader.h"

namespace dubrec {
namespace {

Scenario scenario_of(const SimOptions& o) {
  Scenario s;
  s.running_at_start = o.running;
  s.reaction = sim_ms(o.reaction_ms);
  s.lead_in = sim_ms(o.lead_in_ms);
  s.tail = sim_ms(o.tail_ms);
  return s;
}

void set_up_pc(SimPc& pc, const SimOptions& o) {
  for (auto [n, base] : o.lpt_bases)
    pc.set_lpt(n, base);
  pc.set_memory_limit(o.memory_limit);
  pc.set_io_cost_ns(o.io_ns);
  if (o.cable) pc.plug_cable(*o.cable);
  if (o.speed > 0) pc.set_speed(o.speed);
}

int run_program(const SimOptions& o) {
  TapeSignal tape = load_tape(o);
  SimPc pc;
  set_up_pc(pc, o);
  SimWorld world(std::move(tape), scenario_of(o));
  world.attach(pc);
  MachineScope scope(pc);

  // --- Presenters: the integrator wires them here. ---
  // o.window: show the framebuffer live in a window while the program runs.
  // o.screenshot: after dubrec_main returns, write the final screen to *o.screenshot.

  std::vector<const char*> args;
  for (const auto& a : o.program_args)
    args.push_back(a.c_str());
  args.push_back(nullptr);
  return dubrec_main(int(args.size()) - 1, args.data());
}

}  // namespace

TapeSignal load_tape(const SimOptions& o) {
  if (!o.tape_path) return demo_tape();
  TapReadResult r = read_tap_file(*o.tape_path);
  if (!r.tap) {
    bool unreadable = r.error.find("cannot open") != std::string::npos ||
                      r.error.find("read error") != std::string::npos;
    fail(unreadable ? kSimExitNoTape : kSimExitBadTape, "dubrec-sim: " + r.error + "\n");
  }
  return tape_signal_of(*r.tap);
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
  try {
    return run_program(parsed.options);
  } catch (const ExitError& e) {
    // Only the simulator's own failures get here; dubrec_main catches the program's.
    console_err(e.message());
    return e.code();
  }
}

}  // namespace dubrec
