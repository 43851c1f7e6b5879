// dubrec on the Linux PC.
#include "display/presenter.h"
#include "flow/run.h"
#include "hw/linux/linux_pc.h"
#include "hw/machine.h"

int main(int argc, char** argv) {
  dubrec::LinuxPc pc;
  dubrec::MachineScope scope(pc);
  // A window when there is a display to show it on, else the console alone.
  dubrec::PresenterConfig presenter{dubrec::choose_presenter()};
  return dubrec::run_with_presenter(presenter, [&] { return dubrec::dubrec_main(argc, argv); });
}
