// The parallel port the stand-in serves: the simulator's SimParallelPort with the cable's
// wiring, its lines driven by the real-time datasette, as ppdev reaches it. Every register
// access is busy-waited for a set time, as a read of an ISA port holds the processor.
#pragma once

#include <cstdint>

#include "hw/linux/monotonic_clock.h"
#include "hw/sim/cable_wiring.h"
#include "hw/sim/sim_parallel_port.h"
#include "realtime/realtime_datasette.h"

namespace dubrec::realtime {

class StandinPort {
 public:
  // `datasette` and `clock` must outlive the port.
  StandinPort(RealtimeDatasette& datasette, const CableWiring& wiring, uint32_t access_ns,
              MonotonicClock& clock);

  // The status register as the lines stand at the start of the access.
  uint8_t read_status();
  // The control register as ppdev reads it: bits 0 to 3 of the kernel's copy of the latch,
  // never the pins.
  uint8_t read_control();
  // As ppdev writes it: bits 0 to 3 into the latch (the XE1541 writes 0x04, the XA1541
  // 0x0B), the others kept, the ACK interrupt's bit 4 among them.
  void write_control(uint8_t value);
  // The claim of a port with an IRQ switches its ACK interrupt on, which ppdev's writes
  // cannot switch off.
  void claim(bool has_irq);

  uint64_t status_reads() const { return status_reads_; }
  uint64_t control_reads() const { return control_reads_; }
  uint64_t control_writes() const { return control_writes_; }
  uint8_t control_latch() const { return port_.control_latch(); }

 private:
  // Holds the caller until the access begun at `began` has taken its time.
  void finish_access(uint64_t began);

  RealtimeDatasette& datasette_;
  SimParallelPort port_;
  LineLevels levels_;
  uint32_t access_ns_;
  MonotonicClock& clock_;
  uint64_t status_reads_ = 0;
  uint64_t control_reads_ = 0;
  uint64_t control_writes_ = 0;
};

}  // namespace dubrec::realtime
