// dubrec-sim: dubrec on the simulated PC.
#include <cstdio>
#include <vector>

#include "flow/run.h"
#include "hw/sim/sim_pc.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
  dubrec::SimOptionsResult parsed = dubrec::parse_sim_options(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return 64;
  }
  const dubrec::SimOptions& o = parsed.options;
  if (o.help) {
    std::fputs(dubrec::sim_help_text(), stdout);
    return 0;
  }
  dubrec::SimPc pc;
  for (auto [n, base] : o.lpt_bases) pc.set_lpt(n, base);
  pc.set_memory_limit(o.memory_limit);
  dubrec::MachineScope scope(pc);

  std::vector<const char*> args;
  for (const auto& a : o.program_args) args.push_back(a.c_str());
  args.push_back(nullptr);
  return dubrec::dubrec_main(int(args.size()) - 1, args.data());
}
