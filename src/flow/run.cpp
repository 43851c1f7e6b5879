#include "flow/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/exit_error.h"
#include "base/interval.h"
#include "base/settings.h"
#include "base/version.h"
#include "capture/capture_state.h"
#include "capture/recorders.h"
#include "display/alignment.h"
#include "display/graphics.h"
#include "display/presenter.h"
#include "flow/buffer_room.h"
#include "flow/dry_run.h"
#include "flow/options.h"
#include "flow/output_file.h"
#include "flow/passes.h"
#include "flow/port_lookup.h"
#include "flow/raw_file.h"
#include "flow/recording_check.h"
#include "flow/tape_capture.h"
#include "flow/timing_lines.h"
#include "hw/console.h"
#include "hw/machine.h"
#include "hw/stop_request.h"
#include "tap/convert.h"
#include "tap/pulse_uncertainty.h"
#include "tap/tap_writer.h"

namespace dubrec {
namespace {

// The name as typed must fit the 100-byte name buffer with its terminating zero, and the
// part before the first '.' must leave room for ".TAP".
constexpr size_t kMaxNameLength = kTextBufferSize - 1;
constexpr const char kTapExtension[] = ".TAP";
constexpr size_t kMaxStemLength = kTextBufferSize - sizeof(kTapExtension);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

class CaptureBuffer {
 public:
  explicit CaptureBuffer(size_t size)
      : data_(machine().allocate_capture_buffer(size)), size_(size) {}
  ~CaptureBuffer() { release(); }
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void release() {
    machine().release_capture_buffer(data_, size_);
    data_ = nullptr;
  }

 private:
  uint8_t* data_;
  size_t size_;
};

void print_banner() {
  console_out(format("\ndubrec - Commodore TAP file Generator with alignment gfx v%s", kVersion));
  console_out("\n !!! WARNING !!! EXPERIMENTAL !!! USE AT YOUR OWN RISK !!!\n");
  console_out("\n");
}

// Finds the port and opens it for the cable, before any file is touched; returns the base
// the capture addresses.
uint16_t open_run_port(const RunOptions& options) {
  std::optional<PortPlace> place = find_run_port(options);
  if (!place) fail(kExitUsage, missing_port_message(options.lptnum));
  console_out(port_line(*place));
  machine().open_port(*place, cable);
  std::string setup = machine().port_setup_lines();
  if (!setup.empty()) console_out(setup);
  return capture_base(place->base);
}

// Refuses a name that the name buffer cannot hold, before anything is opened.
void check_name_fits(const char* filename) {
  size_t length = std::strlen(filename);
  size_t stem = std::strcspn(filename, ".");
  if (length > kMaxNameLength || stem > kMaxStemLength)
    fail(kExitOutputFile,
         format("Output file name too long: at most %zu characters, and at most %zu before "
                "its first '.'!\n",
                kMaxNameLength, kMaxStemLength));
}

// Whatever can be opened for reading exists. Without blocking: a named pipe with no writer
// would otherwise hold the run before the question is even asked.
bool file_exists(const char* name) {
  int fd = ::open(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Asks before overwriting; anything but an answer starting with y or Y leaves the file.
void confirm_overwrite(const char* name) {
  console_err(format("TAP file %s already exists!\n", name));
  console_err("Overwrite? (Y/N) ");
  char answer[kTextBufferSize];
  bool got_line = console_read_line(answer, sizeof answer);
  if (!got_line || std::toupper(static_cast<unsigned char>(answer[0])) != 'Y') fail(kExitOk, "");
}

OutputFile open_output(const char* name, bool existed) {
  OutputFile file(open_for_writing(name, existed, this_file_writer()));
  if (!file) fail(kExitOutputFile, format("Couldn't open output file %s!\n", name));
  return file;
}

// What the conversion needs to know of a capture.
struct Capture {
  const uint8_t* buffer;
  int32_t intervals;
  EntryLayout layout;
};

// After the capture: the pulse count on the screen, then the TAP file.
Capture write_recording(CaptureBuffer& buffer, const uint8_t* end, OutputFile output,
                        const char* name, const RunOptions& options) {
  int32_t intervals = pulse_count(buffer.data(), end);
  if (capture_filled_buffer(buffer.data(), end, buffer.size())) {
    showmsg("Buffer full, recording stopped", kTextColumn, kBufferFullTextY);
    console_out(buffer_full_line(buffer.size(), captured_seconds(buffer.data(), intervals)));
  }
  if (intervals < 1) {
    showmsg("No pulses recorded", kTextColumn, kResultTextY);
    fail(kExitNoPulses, "");
  }
  const EntryLayout layout = last_capture_edges();
  // What the file holds: full waves where the halves are joined.
  int32_t pulses = tap_pulse_total(buffer.data(), intervals, frequency, layout, tapvers);
  char message[kTextBufferSize];
  std::snprintf(message, sizeof message, "Pulses recorded = %x", unsigned(pulses));
  showmsg(message, kTextColumn, kResultTextY);

  // The writer owns and closes the file from here, whatever happens.
  if (!write_tap_file(output.release(), buffer.data(), intervals, frequency, options.platform,
                      options.video, layout))
    fail(kExitOutputFile, format("Couldn't write output file %s!\n", name));
  return {buffer.data(), intervals, layout};
}

// Where the PC looked away during the capture, and what the pulses got from it: on a
// machine that can look away, or wherever it did.
void report_blind_spots(const Capture& capture, const BlindSpotLog& spots,
                        const RunOptions& options) {
  PulseUncertainty u = find_uncertain_pulses(capture.buffer, capture.intervals, frequency,
                                             capture.layout, tapvers, spots);
  if (machine().can_look_away() || u.spots > 0) {
    console_out(uncertainty_line(u));
    if (!u.pulses.empty() || u.lost_spots > 0) console_out(machine().timing_setup_lines());
    // The surest mend there is: the tape again, merged.
    if (!u.pulses.empty())
      console_out(
          "For a sure file: -p 2 records the tape twice and mends them (-p auto: as often as "
          "it takes).\n");
  }
  if (options.uncertain_list &&
      !write_uncertain_list(options.uncertain_list, u, {options.raw_file, {}}))
    fail(kExitOutputFile,
         format("Couldn't write the list of uncertain pulses %s!\n", options.uncertain_list));
}

// The room for the blind spots of the capture, taken with the buffer.
BlindSpotLog blind_spot_log_for(size_t buffer_size) {
  try {
    return BlindSpotLog(blind_spot_room(buffer_size));
  } catch (const std::bad_alloc&) {
    fail(kExitBuffer, "Couldn't allocate buffer memory!\n");
  }
}

// One pass of the tape, converted straight from the capture buffer into the file, and with
// -r into the raw file; false when the raw file could not be written.
bool record_once(uint16_t port, CaptureBuffer& buffer, BlindSpotLog& spots, HeadWatch& head,
                 OutputFile output, const char* name, const std::optional<RawFile>& raw,
                 const RunOptions& options) {
  uint8_t* end = capture_tape(port, buffer.data(), buffer.size(), spots, head);
  machine().give_up_rights();
  Capture capture = write_recording(buffer, end, std::move(output), name, options);
  bool raw_written =
      !raw || write_raw_capture(*raw, capture.buffer, capture.intervals, capture.layout, options);
  report_blind_spots(capture, spots, options);
  return raw_written;
}

int run(int argc, const char* const* argv) {
  print_banner();
  RunOptions options = option_pass(argc, argv);
  if (options.dry_run_seconds > 0) return dry_run(options);
  uint16_t port = open_run_port(options);

  check_name_fits(options.filename);
  char name[kTextBufferSize];
  std::strcpy(name, options.filename);
  set_file_extension(name, kTapExtension);

  refuse_link_as_root(name, this_file_writer());
  bool existed = file_exists(name);
  if (existed) confirm_overwrite(name);
  // Asked before the TAP file is opened: a declined overwrite leaves both as they were.
  std::optional<RawFile> raw = prepare_raw_file(options, name);
  OutputFile output = open_output(name, existed);

  CaptureBuffer buffer(buffersize);
  if (!buffer.data()) fail(kExitBuffer, "Couldn't allocate buffer memory!\n");
  BlindSpotLog spots = blind_spot_log_for(buffersize);
  console_out(
      buffer_room_line(buffersize, options.platform, frequency, stores_both_edges(cable, tapvers)));
  HeadWatch head(frequency, uint8_t(options.platform));

  bool raw_written = true;
  {
    // Armed by the capture, kept until the files are complete: Ctrl-C cannot cut them short.
    StopSignalScope signals;
    if (options.passes > 1) {
      raw_written = record_passes(port, buffer.data(), buffer.size(), spots, head, output.release(),
                                  name, raw ? &*raw : nullptr, options);
    } else {
      raw_written = record_once(port, buffer, spots, head, std::move(output), name, raw, options);
    }
  }
  buffer.release();
  report_recorded_tape(name, options.uncertain_list);

  showmsg("Press any key", kTextColumn, kPressKeyTextY);
  GrKeyRead();
  // The TAP file is whole; the raw file that was asked for is not there.
  return raw_written ? kExitOk : kExitRawFile;
}

}  // namespace

uint64_t find_port(int32_t lptnum) {
  if (lptnum < 1 || lptnum > kLptCount) return 0;
  return machine().bios_lpt_table()[lptnum - 1];
}

char* set_file_extension(char* name, const char* extension) {
  char* p = name;
  while (*p != '\0' && *p != '.')
    ++p;
  *p = '\0';
  std::strcat(name, extension);
  return name;
}

int dubrec_main(int argc, const char* const* argv) {
  // Without a window the status texts of the screen go to the console as well.
  set_status_echo([](const char* line) { console_out(line); });
  try {
    return run(argc, argv);
  } catch (const ExitError& e) {
    if (!e.message().empty()) console_err(e.message());
    return e.code();
  }
}

}  // namespace dubrec
