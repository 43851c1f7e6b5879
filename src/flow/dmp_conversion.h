// dubrec-check --tap OUT.TAP [-x|-xa|-xe] [preset] [-v|-h] IN.DMP: a raw dump, ours or
// another dumper's, converted into a TAP file as a recording with those options would have
// written it.
#pragma once

namespace dubrec {

// Exit codes of the conversion, beside those of dubrec-check.
inline constexpr int kConvertExitDone = 0;
inline constexpr int kConvertExitBadInput = 2;   // IN cannot be read, is no DMP, or cannot give it
inline constexpr int kConvertExitNoOutput = 73;  // OUT cannot be written
inline constexpr int kConvertExitUsage = 64;

// The usage lines of the conversion, for dubrec-check's own.
extern const char kConversionUsage[];

// argv[1] is "--tap". Returns the exit code; messages go to standard output and error.
int run_dmp_conversion(int argc, const char* const* argv);

}  // namespace dubrec
