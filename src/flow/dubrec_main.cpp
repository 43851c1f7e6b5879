// dubrec on the Linux PC.
#include "flow/run.h"
#include "hw/linux/linux_pc.h"
#include "hw/machine.h"

int main(int argc, char** argv) {
  dubrec::LinuxPc pc;
  dubrec::MachineScope scope(pc);
  return dubrec::dubrec_main(argc, argv);
}
