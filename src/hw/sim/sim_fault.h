// How the simulated PC refuses what no real program of ours would do: a clear message on
// standard error and abort(), so a test sees the fault instead of a wrong recording.
#pragma once

namespace dubrec {

[[noreturn]] void sim_fault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dubrec
