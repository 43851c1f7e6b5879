// dubrec on the Linux PC.
#include "display/presenter.h"
#include "flow/run.h"
#include "flow/sudo_display.h"
#include "hw/console.h"
#include "hw/linux/capabilities.h"
#include "hw/linux/linux_pc.h"
#include "hw/machine.h"

int main(int argc, char** argv) {
  dubrec::LinuxPc pc;
  dubrec::MachineScope scope(pc);
  // A window when there is a display to show it on, else the console alone.
  dubrec::PresenterConfig presenter{dubrec::choose_presenter()};
  std::string notice = dubrec::sudo_display_notice(presenter.kind == dubrec::PresenterKind::window,
                                                   dubrec::process_capabilities().grant_command());
  if (!notice.empty()) dubrec::console_err(notice);
  return dubrec::run_with_presenter(presenter, [&] { return dubrec::dubrec_main(argc, argv); });
}
