/*
 * Checks the header of a raw dump field by field, then folds its samples into one count per pulse.
 * parse_dmp leaves at the first check that fails, with an error text and no DmpFile, so a caller
 * gets either the whole file or a reason. The order matters: the size is checked before header
 * bytes are read, and the sample size before it divides the data.
 */
#include "tap/dmp_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tap/dmp_format.h"

namespace dubrec {
namespace {

std::string text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Cuts its result at 199 characters; failed() adds the file name afterwards, so a long name costs
// none of the reason.
std::string text(const char* fmt, ...) {
  char line[200];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  return line;
}

DmpReadResult failed(const std::string& name, const std::string& why) {
  return {std::nullopt, name + ": " + why};
}

bool known_sample_size(uint8_t bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Builds the value from the last byte down, so the host's byte order plays no part: bytes 34 12
// (hex) give 0x1234.
uint64_t sample_at(const uint8_t* p, size_t width) {
  uint64_t v = 0;
  for (size_t k = width; k-- > 0;)
    v = v * 256 + p[k];
  return v;
}

}  // namespace

bool has_dmp_signature(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= size_t(kDmpSignatureSize) &&
         std::memcmp(bytes.data(), kDmpSignature, kDmpSignatureSize) == 0;
}

DmpReadResult parse_dmp(const std::vector<uint8_t>& bytes, const std::string& name) {
  if (!has_dmp_signature(bytes))
    return failed(name, "no DMP file (it does not start with \"DC2N-TAP-RAW\")");
  if (bytes.size() < size_t(kDmpHeaderSize))
    return failed(
        name, text("the DMP header is cut short (%zu of %d bytes)", bytes.size(), kDmpHeaderSize));
  DmpFile d;
  d.version = bytes[kDmpVersionOffset];
  uint8_t machine = bytes[kDmpMachineOffset];
  d.video = bytes[kDmpVideoOffset];
  d.bits = bytes[kDmpBitsOffset];
  d.rate = uint32_t(sample_at(&bytes[kDmpRateOffset], 4));
  if (d.version > kDmpNewestVersion)
    return failed(name, text("DMP version %u is unknown (0 and 1 are known)", unsigned(d.version)));
  // Version 0 has no flags: its machine byte is the machine.
  d.platform = d.version == 0 ? machine : uint8_t(machine & kDmpMachineMask);
  d.half_waves = d.version >= 1 && (machine & kDmpHalfWaveFlag) != 0;
  // dmp_as_tap_file indexes its clock table with platform and video, so both must be in range
  // before a DmpFile leaves here.
  if (d.platform > 2)
    return failed(name,
                  text("DMP machine %u is unknown (0 C64, 1 VIC-20, 2 C16)", unsigned(d.platform)));
  if (d.video > 1)
    return failed(name, text("DMP video %u is unknown (0 PAL, 1 NTSC)", unsigned(d.video)));
  if (!known_sample_size(d.bits))
    return failed(name, text("DMP samples of %u bits cannot be read (8, 16, 24 or 32 can)",
                             unsigned(d.bits)));
  // Later conversions divide by the rate.
  if (d.rate == 0) return failed(name, "the DMP header gives a counter rate of 0 Hz");

  const size_t width = d.bits / 8;
  const size_t data = bytes.size() - kDmpHeaderSize;
  if (data % width != 0)
    return failed(name, text("the DMP file ends inside a sample (%zu bytes after the last "
                             "whole one)",
                             data % width));
  // Shifted in 64 bits, since a 32-bit sample size would overflow a 32-bit shift.
  const uint64_t all_ones = (uint64_t(1) << d.bits) - 1;
  d.counts.reserve(data / width);
  uint64_t chain = 0;
  bool in_chain = false;
  for (size_t at = kDmpHeaderSize; at < bytes.size(); at += width) {
    uint64_t sample = sample_at(&bytes[at], width);
    chain += sample;
    in_chain = sample == all_ones;
    // With 8-bit samples, 255 255 10 becomes one pulse of 520, and 255 0 one of 255.
    if (in_chain) continue;
    d.counts.push_back(chain);
    chain = 0;
  }
  if (in_chain)
    return failed(name, text("the DMP file ends inside a long pulse: a chain of all-ones "
                             "samples with no sample to close it, at byte %zu",
                             bytes.size()));
  return {std::move(d), {}};
}

}  // namespace dubrec
