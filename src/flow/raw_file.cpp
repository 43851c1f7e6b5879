/*
 * Handles the raw file in two steps around the capture. The first derives the name from the TAP
 * name and settles the overwrite question without opening the file for writing; the second opens
 * it once the pulses are there. RawFile carries the name and the existed flag between them, and
 * both write functions end in the same cleanup on failure.
 */
#include "flow/raw_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/exit_error.h"
#include "base/settings.h"
#include "flow/output_file.h"
#include "flow/run.h"
#include "hw/console.h"
#include "tap/dmp_writer.h"

namespace dubrec {
namespace {

constexpr const char kDmpExtension[] = ".DMP";

bool exists(const char* name) {
  int fd = ::open(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Returns only on a yes; end of input counts as a no, and fail ends the run.
void confirm_overwrite(const char* name) {
  console_err(format("DMP file %s already exists!\n", name));
  console_err("Overwrite? (Y/N) ");
  char answer[kTextBufferSize];
  bool got_line = console_read_line(answer, sizeof answer);
  if (!got_line || std::toupper(static_cast<unsigned char>(answer[0])) != 'Y') fail(kExitOk, "");
}

std::FILE* open_raw(const RawFile& raw) {
  std::FILE* f = open_for_writing(raw.name.c_str(), raw.existed, this_file_writer());
  if (!f) console_err(format("Couldn't open raw file %s!\n", raw.name.c_str()));
  return f;
}

// What a failed write leaves is no raw file of this tape: it goes.
bool written_or_removed(bool written, const RawFile& raw) {
  if (written) return true;
  std::remove(raw.name.c_str());
  console_err(format("Couldn't write raw file %s!\n", raw.name.c_str()));
  return false;
}

}  // namespace

std::optional<RawFile> prepare_raw_file(const RunOptions& options, const char* tap_name) {
  if (!options.raw_file) return std::nullopt;
  // The TAP name has room for its extension, and ".DMP" is as long.
  char name[kTextBufferSize];
  std::snprintf(name, sizeof name, "%s", tap_name);
  // The name is cut at its first '.', so "side.TAP" becomes "side.DMP".
  set_file_extension(name, kDmpExtension);
  RawFile raw{name, false};
  // Comes before the probe and the question, so a refused link is never asked about.
  refuse_link_as_root(name, this_file_writer());
  raw.existed = exists(name);
  if (raw.existed) confirm_overwrite(name);
  return raw;
}

bool write_raw_capture(const RawFile& raw, const uint8_t* buffer, int32_t intervals,
                       const EntryLayout& layout, const RunOptions& options) {
  std::FILE* f = open_raw(raw);
  if (!f) return false;
  // tapvers is a setting of the run, not part of options; it must still be what the TAP file was
  // written with, or the two files would disagree.
  return written_or_removed(
      write_dmp_file(f, buffer, intervals, layout, tapvers, options.platform, options.video), raw);
}

bool write_raw_lengths(const RawFile& raw, const std::vector<double>& units, bool half_waves,
                       const RunOptions& options) {
  std::FILE* f = open_raw(raw);
  if (!f) return false;
  // Merged lengths have no capture buffer or edge layout behind them, so half_waves has to tell
  // the writer what each length spans.
  return written_or_removed(
      write_dmp_lengths(f, units, frequency, half_waves, options.platform, options.video), raw);
}

}  // namespace dubrec
