#include "flow/check_run.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_error.h"
#include "base/version.h"
#include "check/json_writer.h"
#include "check/report_json.h"
#include "check/report_text.h"
#include "check/tape_check.h"
#include "display/tape_picture.h"
#include "flow/check_picture.h"
#include "flow/dmp_conversion.h"
#include "hw/console.h"
#include "tap/dmp_format.h"
#include "tap/tap_reader.h"
#include "tap/tape_file.h"

namespace dubrec {
namespace {

constexpr const char kUsage[] =
    "Usage: dubrec-check [--json] FILE.TAP...\n"
    "       (FILE may also be a raw DMP file, as dubrec -r writes them)\n"
    "Checks TAP files (any version, platform and signature) for the blocks of the Commodore\n"
    "ROM loader: files, first copies and repeats, checksums, read errors, the three wave\n"
    "classes; for the blocks of the common C64 turbo loaders after them, with their\n"
    "checksums; and the stretches it does not recognise.\n"
    "  --json     the same report in JSON, on standard output\n"
    "  --version  the version of dubrec-check\n"
    "Usage: dubrec-check --picture OUT.png [--from S] [--to S] [--uncertain LIST] FILE.TAP...\n"
    "  --picture OUT.png  draws the whole tape into a PNG as well: pulses, blocks, classes\n"
    "                     (several files: OUT-NAME.png, NAME the file's)\n"
    "  --from S           only the tape from this time on, in seconds or m:ss.s\n"
    "  --to S             only the tape up to this time\n"
    "  --uncertain LIST   marks the pulses of the list dubrec -u wrote (one TAP file)\n"
    "Exit code: 0 every file and turbo block found loads (unknown stretches are not\n"
    "checked), 1 one does not load, 2 a file cannot be read, is no TAP file or ends inside\n"
    "a pulse or a block, 3 a file holds no ROM-format or turbo block, 64 usage error; the\n"
    "worst over all files (2, then 1, then 3). A picture that cannot be drawn\n"
    "or written counts as 2.\n";

std::string usage_text() {
  return std::string(kUsage) + kConversionUsage;
}

struct CheckOptions {
  bool json = false;
  std::vector<std::string> paths;
  PictureOptions picture;
};

const std::string& option_value(int argc, const char* const* argv, int& i,
                                std::optional<std::string>& value) {
  std::string option = argv[i];
  if (i + 1 >= argc)
    fail(kCheckExitUsage, "dubrec-check: " + option + " needs a value\n" + usage_text());
  value = argv[++i];
  return *value;
}

CheckOptions parse(int argc, const char* const* argv) {
  CheckOptions o;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!options_end && a == "--") {
      options_end = true;
    } else if (!options_end && a == "--json") {
      o.json = true;
    } else if (!options_end && (a == "--help" || a == "-h")) {
      console_out(usage_text());
      fail(kCheckExitGood, "");
    } else if (!options_end && a == "--picture") {
      option_value(argc, argv, i, o.picture.out);
    } else if (!options_end && a == "--from") {
      option_value(argc, argv, i, o.picture.from);
    } else if (!options_end && a == "--to") {
      option_value(argc, argv, i, o.picture.to);
    } else if (!options_end && a == "--uncertain") {
      option_value(argc, argv, i, o.picture.uncertain);
    } else if (!options_end && a == "--version") {
      console_out(std::string("dubrec-check ") + kVersion + "\n");
      fail(kCheckExitGood, "");
    } else if (!options_end && a.size() > 1 && a[0] == '-') {
      fail(kCheckExitUsage, "dubrec-check: unknown option " + a + "\n" + usage_text());
    } else {
      o.paths.push_back(a);
    }
  }
  if (o.paths.empty())
    fail(kCheckExitUsage, std::string("dubrec-check: no TAP file given\n") + usage_text());
  return o;
}

const char* platform_name(uint8_t platform) {
  static const char* const names[] = {"C64", "VIC-20", "C16"};
  // Platform numbers from 3 up have no entry in the table and give "?".
  return platform < 3 ? names[platform] : "?";
}

const char* video_name(uint8_t video) {
  return video == 0 ? "PAL" : "NTSC";
}

// The file as read, or why not.
struct CheckedFile {
  std::string path;
  std::optional<TapFile> tap;
  std::string error;  // with a tap: the data ends inside a pulse, and the tap holds those before
  TapeReport report;
};

// Longer than any wave of a block: the tape is paused there.
constexpr uint64_t kPauseCycles = 4096;

// Data cut short of what the header says that ends without a pause ends inside a pilot or a
// block: the rest of it is not in the file.
bool ends_inside_block(const TapFile& tap) {
  if (tap.file_data_bytes >= tap.header.data_length) return false;
  return !tap.pulses.empty() && tap.pulses.back() <= kPauseCycles;
}

CheckedFile check_file(const std::string& path) {
  CheckedFile f;
  f.path = path;
  try {
    TapReadResult read = read_tape_file(path);
    if (!read.tap && !read.partial) {
      f.error = read.error;
      return f;
    }
    // Cut inside a pulse: the blocks before the cut are still worth reading.
    f.tap = read.tap ? std::move(read.tap) : std::move(read.partial);
    f.error = read.error;
    const TapHeader& h = f.tap->header;
    f.report = check_tape({f.tap->pulses, h.clock_hz, h.platform, f.tap->half_wave()});
  } catch (const std::bad_alloc&) {
    f.tap.reset();
    f.error = path + ": the file does not fit into memory";
  }
  return f;
}

int exit_code_of(const CheckedFile& f) {
  if (!f.tap || !f.error.empty() || ends_inside_block(*f.tap)) return kCheckExitUnreadable;
  switch (f.report.verdict()) {
    case TapeVerdict::nothing_found:
      return kCheckExitNothing;
    case TapeVerdict::fails:
      return kCheckExitBad;
    case TapeVerdict::loads:
      break;
  }
  return kCheckExitGood;
}

// How bad each code is: a file that does not load is worse news than one that holds
// nothing the check knows (a tape of turbo loaders only, say).
int severity(int code) {
  switch (code) {
    case kCheckExitUnreadable:
      return 3;
    case kCheckExitBad:
      return 2;
    case kCheckExitNothing:
      return 1;
  }
  return 0;
}

// The numbers of the codes do not follow their severity, so they are compared by rank; on a tie
// `a` stays. Files ending in 3, 0 and 1 take the running code from 0 to 3, leave it at 3, then
// make it 1.
int worse(int a, int b) {
  return severity(b) > severity(a) ? b : a;
}

// "TAP version 1", or for a raw dump what its samples are.
std::string kind_of(const TapFile& tap) {
  if (std::string(tap.header.signature) == kDmpSignature)
    return tap.half_wave() ? "DMP file of half waves" : "DMP file of full waves";
  return format("TAP version %u", unsigned(tap.header.version));
}

std::string first_line(const CheckedFile& f) {
  const TapHeader& h = f.tap->header;
  return format("%s: %s, %s %s, %zu pulses, %s", f.path.c_str(), kind_of(*f.tap).c_str(),
                platform_name(h.platform), video_name(h.video), f.tap->pulses.size(),
                tape_time(f.report.total_cycles, h.clock_hz).c_str());
}

void print_text(const CheckedFile& f) {
  console_out(first_line(f) + "\n");
  if (f.tap->length_differs()) console_out("  " + length_note(*f.tap) + "\n");
  if (!f.error.empty()) console_out("  " + f.error + "; the pulses before it are read\n");
  // Where this build can draw, a block that does not load comes with the command that
  // draws it close up.
  CloseUpHint hint;
  if (png_support())
    hint = [&f](uint64_t start, uint64_t end) {
      return "close up: " +
             close_up_command(f.path, start, end, f.report.clock_hz, f.report.total_cycles);
    };
  for (const std::string& line : full_report(f.report, hint))
    console_out("  " + line + "\n");
}

// The picture of a file that was read; false (with a line on standard error) when it
// cannot be drawn or written.
bool draw_picture(const PictureJob& job, size_t i, const CheckedFile& f) {
  std::string error;
  std::vector<std::string> title{first_line(f), summary_line(f.report)};
  if (write_check_picture(job.outputs[i], f.path, title, f.report, f.tap->pulses, job.request,
                          error))
    return true;
  console_err("dubrec-check: " + error + "\n");
  return false;
}

void write_json(JsonWriter& j, const CheckedFile& f) {
  j.begin_object();
  j.key("path").value(f.path);
  if (!f.error.empty()) j.key("error").value(f.error);
  if (!f.tap) {
    j.end_object();
    return;
  }
  const TapHeader& h = f.tap->header;
  j.key("tap").begin_object();
  j.key("signature").value(std::string(h.signature));
  j.key("version").value(unsigned(h.version));
  j.key("platform").value(platform_name(h.platform));
  j.key("video").value(video_name(h.video));
  j.key("clock_hz").value(unsigned(h.clock_hz));
  j.key("pulses").value(uint64_t(f.tap->pulses.size()));
  // The two lengths, which differ in some files: the header's and the file's own.
  j.key("data_length").value(uint64_t(h.data_length));
  j.key("file_data_bytes").value(uint64_t(f.tap->file_data_bytes));
  j.end_object();
  write_report_members(j, f.report);
  j.end_object();
}

int run_check(int argc, const char* const* argv) {
  // The conversion is a mode of its own, with its own arguments.
  if (std::string a = argc > 1 ? argv[1] : ""; a == "--tap") return run_dmp_conversion(argc, argv);
  CheckOptions o = parse(argc, argv);
  std::optional<PictureJob> pictures = picture_job(o.picture, o.paths, usage_text());
  int code = kCheckExitGood;
  JsonWriter json;
  json.begin_object().key("tapes").begin_array();
  for (size_t i = 0; i < o.paths.size(); ++i) {
    CheckedFile f = check_file(o.paths[i]);
    code = worse(code, exit_code_of(f));
    if (!f.error.empty()) console_err("dubrec-check: " + f.error + "\n");
    if (o.json) {
      write_json(json, f);
    } else if (f.tap) {
      if (i > 0) console_out("\n");
      print_text(f);
    }
    if (pictures && f.tap && !draw_picture(*pictures, i, f))
      code = worse(code, kCheckExitUnreadable);
  }
  if (o.json) {
    json.end_array().key("exit_code").value(code).end_object();
    console_out(json.str() + "\n");
  }
  return code;
}

}  // namespace

int dubrec_check_main(int argc, const char* const* argv) {
  try {
    return run_check(argc, argv);
  } catch (const ExitError& e) {
    if (!e.message().empty()) console_err(e.message());
    return e.code();
  }
}

}  // namespace dubrec
