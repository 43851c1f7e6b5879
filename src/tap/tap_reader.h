// Reads a TAP file (versions 0, 1 and 2) into its header and the pulses it describes, in
// cycles of the machine the tape was made for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/units.h"

namespace dubrec {

// The CPU clock of each TAP platform (0 C64, 1 VIC-20, 2 C16) and video standard
// (0 PAL, 1 NTSC), cycles per second.
inline constexpr uint32_t kTapClockHz[3][2] = {
    {985248, 1022727},   // C64
    {1108405, 1022727},  // VIC-20
    {886724, 894886},    // C16
};
// A version 0 zero byte stands for a pulse too long for a byte; it is read as this long.
inline constexpr uint64_t kTapV0ZeroCycles = uint64_t(kTapV0ZeroUnits) * 8;
// The largest cycle count of one long-pulse record; the writer continues a longer pulse in
// the next record.
inline constexpr uint64_t kTapRecordFullCycles = kTapRecordMaxCycles;

// The most data read of a TAP file: far beyond the longest tape, short of what a file that
// is no tape could fill the memory with. The raw dump reader takes as much.
inline constexpr uint64_t kMaxTapDataBytes = uint64_t(512) << 20;

struct TapHeader {
  char signature[13] = {};  // "C64-TAPE-RAW" or "C16-TAPE-RAW"
  uint8_t version = 0;
  uint8_t platform = 0;
  uint8_t video = 0;
  uint32_t data_length = 0;
  uint32_t clock_hz = 0;  // from platform and video
};

// The pulses of the tape, in cycles:
// - versions 0 and 1: full waves. A run of version 0 zero bytes is one pulse of
//   20000 cycles per byte; a version 1 record of 0xFFFFFF cycles is continued by the
//   record after it (the writer splits long pulses so), and the two are one pulse.
// - version 2: half waves, one entry per byte or record as written (a record may hold 0
//   cycles: a phase of no length, which keeps low and high phases in step).
//
// The header's data length and the file's own may differ (the files of some tools are a
// byte short or long of their header, never patched (0), or cut). Where the whole file is
// at hand (a plain file, or its bytes in memory) all of its data is read: nothing of the
// tape is lost to a header that says too little. Only where the declared data is whole may
// the bytes behind it end in a piece of a record; that piece is no pulse, and no error. Of
// a stream whose end is not known (a pipe, a device) the declared length is read, and the
// bytes that finish a pulse it cuts.
struct TapFile {
  TapHeader header;
  std::vector<uint64_t> pulses;
  uint64_t file_data_bytes = 0;  // what the file holds after its header
  uint64_t read_data_bytes = 0;  // of those, the bytes the pulses were read from
  bool half_wave() const { return header.version == 2; }
  bool length_differs() const { return file_data_bytes != header.data_length; }
};

struct TapReadResult {
  std::optional<TapFile> tap;  // set when the file was read completely
  std::string error;           // else why not, naming the file
  // The data ends inside a pulse: the pulses before it (tap is not set then).
  std::optional<TapFile> partial;
};

// "the header says 484130 data bytes, the file holds 484131", for a file whose lengths differ.
std::string length_note(const TapFile& tap);

// The whole file `bytes`, all of its data; `name` only appears in error texts.
TapReadResult parse_tap(const std::vector<uint8_t>& bytes, const std::string& name);
// Reads the file at `path`; an error also when it cannot be read, or holds more than
// kMaxTapDataBytes of data.
TapReadResult read_tap_file(const std::string& path);
// The same from an open stream of which `bytes` were read already (some of the header).
TapReadResult read_tap_from(std::FILE* f, std::vector<uint8_t> bytes, const std::string& path);

}  // namespace dubrec
