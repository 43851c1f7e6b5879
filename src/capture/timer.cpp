/*
 * Starts channel 0 and reads it through its latch, so that both bytes belong to one count while
 * the counter runs on.
 */
#include "capture/timer.h"

#include "base/units.h"
#include "hw/machine.h"

namespace dubrec {

void start_timer() {
  outp(kTimerCommandPort, kTimerModeRateGenerator);
  outp(kTimerChannel0Port, 0);
  outp(kTimerChannel0Port, 0);
}

TimerReading read_timer() {
  outp(kTimerCommandPort, kTimerLatchChannel0);
  uint8_t low = inp(kTimerChannel0Port);
  (void)inp(kSystemControlPort);
  uint8_t high = inp(kTimerChannel0Port);
  return {low, high};
}

}  // namespace dubrec
