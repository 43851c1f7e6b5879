// dubrec-check FILE.TAP...: the tape check for existing TAP files, as text or JSON.
#pragma once

namespace dubrec {

// Exit codes of dubrec-check.
inline constexpr int kCheckExitGood = 0;        // every block found loads, turbo ones too
inline constexpr int kCheckExitBad = 1;         // a file or a turbo block does not load
inline constexpr int kCheckExitUnreadable = 2;  // a file cannot be read or is no TAP file
inline constexpr int kCheckExitNothing = 3;     // a TAP file holds no ROM-format or turbo block
inline constexpr int kCheckExitUsage = 64;

// The whole of dubrec-check; returns its exit code, the worst of all files: unreadable over
// bad over nothing found over good.
int dubrec_check_main(int argc, const char* const* argv);

}  // namespace dubrec
