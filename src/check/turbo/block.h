// A block of a turbo loader as the check read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dubrec {

struct TurboFormat;

enum class ChecksumState : uint8_t { good, wrong, none };

struct TurboBlock {
  const TurboFormat* format = nullptr;
  // What the block is where its format has kinds ("header", "data"), else empty.
  const char* kind = "";
  std::vector<uint8_t> name;           // PETSCII, as stored (padding included)
  std::optional<uint32_t> number;      // the block's number, where the format has one
  std::optional<uint32_t> start, end;  // load addresses; end is one past the last byte
  size_t size = 0;                     // data bytes
  size_t units = 0;                    // sub-blocks (Novaload Special and Ocean pages)
  ChecksumState checksum = ChecksumState::none;
  uint32_t read_errors = 0;         // pulses of neither bit's length
  uint64_t first_error_cycles = 0;  // where the first of them is
  bool cut_off = false;             // a pause or the tape's end came before its end
  // What a header says does not fit the block: a size that disagrees, data without its
  // header, a header without its data.
  const char* problem = nullptr;
  // The measured pulse lengths against the format's: above 1 the tape runs fast.
  double speed = 1.0;
  size_t pilot_wave = 0, first_wave = 0, end_wave = 0;  // pilot, after the sync, past the end
  uint64_t pilot_cycles = 0, start_cycles = 0, end_cycles = 0;
  std::optional<size_t> file;  // the ROM file before it (its boot, as a rule)

  bool bad() const {
    return read_errors > 0 || cut_off || problem || checksum == ChecksumState::wrong;
  }
  bool good() const { return !bad() && checksum == ChecksumState::good; }
};

}  // namespace dubrec
