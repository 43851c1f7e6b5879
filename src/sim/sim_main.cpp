// dubrec-sim: dubrec on the simulated PC.
#include "sim/sim_run.h"

int main(int argc, char** argv) {
  return dubrec::dubrec_sim_main(argc, argv);
}
