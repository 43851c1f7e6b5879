// What the stand-in saw, written at exit as key=value lines for scripts and tests: per pass
// the edges played and when PLAY, the signal and the stop came; the reads served; and the
// ground truth of the program's blind spots, the gaps between its reads during the signal,
// and the same gaps with the sleeps that the reading thread asked for taken out.
// Times are seconds since the stand-in was loaded.
#pragma once

#include <cstdint>
#include <string>

#include "realtime/realtime_datasette.h"
#include "realtime/standin_port.h"
#include "realtime/standin_settings.h"

namespace dubrec::realtime {

// How the program claimed the port.
struct ClaimCounts {
  uint64_t claims = 0;             // PPCLAIM calls
  uint64_t exclusive_asked = 0;    // of them with PPEXCL before
  uint64_t kernel_log_errors = 0;  // refusals the kernel would have logged
};

struct ReportInput {
  const StandinSettings& settings;
  const std::string& tape_name;  // "demo" for the built-in tape
  const RealtimeDatasette& datasette;
  const StandinPort& port;
  uint64_t origin_ns;  // when the stand-in was loaded
  ClaimCounts claims;
  uint64_t real_time_refused = 0;  // requests for SCHED_FIFO or SCHED_RR refused
};

std::string standin_report(const ReportInput& in);

}  // namespace dubrec::realtime
