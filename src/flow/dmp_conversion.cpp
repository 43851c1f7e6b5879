/*
 * Turns the arguments of dubrec-check --tap into one Conversion and carries it out. The dump is
 * read whole, a machine preset and a rule for long pulses are settled, and all TAP values are
 * computed in memory before the output is opened, so an unusable dump ends the run with the output
 * untouched. Failures leave through fail() with a message and an exit code; only running out of
 * memory is caught here and turned into a return value.
 */
#include "flow/dmp_conversion.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_error.h"
#include "base/settings.h"
#include "flow/options.h"
#include "flow/presets.h"
#include "hw/console.h"
#include "tap/dmp_to_tap.h"
#include "tap/tap_writer.h"
#include "tap/tape_file.h"

namespace dubrec {

const char kConversionUsage[] =
    "Or:    dubrec-check --tap OUT.TAP [-x|-xa|-xe] [preset] [-v|-h] IN.DMP\n"
    "  --tap      converts the raw file IN.DMP into OUT.TAP as a recording with these\n"
    "             options writes it: preset -c64pal, -c64ntsc, -vicpal, -vicntsc, -c16pal or\n"
    "             -c16ntsc (default: the machine the DMP header names), -v version 0, -h\n"
    "             version 2 (default 1), -x, -xa or -xe for a recording through an X cable\n"
    "Exit code of --tap: 0 written, 2 the DMP file cannot be read or give it, 73 the TAP\n"
    "file cannot be written, 64 usage error.\n";

namespace {

// The defaults are those of a call without options. No preset leaves the machine to the dump's
// header, and an empty input means that no file name was seen yet.
struct Conversion {
  std::string output;
  std::string input;
  std::optional<Preset> preset;
  int32_t version = 1;
  bool x_cable = false;
};

[[noreturn]] void usage_error(const std::string& why) {
  // The help's second usage line, as the first here.
  std::string usage = kConversionUsage;
  // Both strings have six characters, so the text behind them keeps its column: "Or:
  // dubrec-check" becomes "Usage: dubrec-check".
  usage.replace(0, std::strlen("Or:   "), "Usage:");
  fail(kConvertExitUsage, "dubrec-check: " + why + "\n" + usage);
}

std::optional<Preset> preset_of(const char* word) {
  for (const Preset& p : kPresets)
    if (argcmp(word, p.word)) return p;
  return std::nullopt;
}

Conversion parse(int argc, const char* const* argv) {
  if (argc < 3) usage_error("--tap needs the TAP file to write");
  Conversion c;
  c.output = argv[2];
  // The last word of a kind wins: "-v -h" gives version 2, "-h -v" version 0. A second file name
  // is an error instead.
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (std::optional<Preset> p = preset_of(argv[i])) {
      c.preset = p;
    } else if (argcmp(argv[i], "-v")) {
      c.version = 0;
    } else if (argcmp(argv[i], "-h")) {
      c.version = 2;
    } else if (argcmp(argv[i], "-x") || argcmp(argv[i], "-xa") || argcmp(argv[i], "-xe")) {
      c.x_cable = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" does not end up here: it fails the size test and counts as a file name.
      usage_error("unknown option " + a);
    } else if (c.input.empty()) {
      c.input = a;
    } else {
      usage_error("one DMP file only: " + a);
    }
  }
  if (c.input.empty()) usage_error("no DMP file given");
  return c;
}

// The preset of the machine and video standard the header names.
Preset preset_for(uint8_t platform, uint8_t video) {
  for (const Preset& p : kPresets)
    if (p.platform == platform && p.video == video) return p;
  // No preset has this pair, so the first of the table stands in and the conversion goes on.
  return kPresets[0];
}

// There is no range check: platform must be 0, 1 or 2. convert() passes the preset's value, not
// the header's byte.
const char* machine_name(int32_t platform) {
  static const char* const names[] = {"C64", "VIC-20", "C16"};
  return names[platform];
}

// Written under another name and renamed when whole: no half file ever stands under OUT.
bool write_whole(const std::string& output, const std::vector<int64_t>& values,
                 const Preset& preset) {
  // The part file lies in the output's own directory, so that rename() need not cross file
  // systems.
  std::string part = output + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return false;
  if (!write_tap_values(f, values, preset.platform, preset.video) ||
      std::rename(part.c_str(), output.c_str()) != 0) {
    // The rename is tried only after a successful write; when either fails, the part file goes and
    // an earlier output stays as it was.
    std::remove(part.c_str());
    return false;
  }
  return true;
}

int convert(const Conversion& c) {
  DmpReadResult read = read_dmp_file(c.input);
  if (!read.dmp) fail(kConvertExitBadInput, "dubrec-check: " + read.error + "\n");
  const DmpFile& dmp = *read.dmp;
  if (c.version == 2 && !dmp.half_waves)
    fail(kConvertExitBadInput,
         "dubrec-check: " + c.input +
             ": holds full waves only, which have no halves for a version 2 TAP file (leave "
             "out -h)\n");
  Preset preset = c.preset ? *c.preset : preset_for(dmp.platform, dmp.video);
  // Silences: the X cables' full waves take them whole, every other conversion turn by turn.
  LongPulseRule rule =
      c.x_cable && c.version != 2 ? LongPulseRule::kWhole : LongPulseRule::kByTurns;
  std::vector<int64_t> values = dmp_tap_values(dmp, preset.frequency, c.version, rule);
  // The version is no argument of write_tap_values(), so this shared setting has to be in place
  // before write_whole() runs.
  tapvers = c.version;
  if (!write_whole(c.output, values, preset))
    fail(kConvertExitNoOutput, "dubrec-check: Couldn't write output file " + c.output + "!\n");
  console_out(format(
      "%s: TAP version %d, %s %s, %zu pulses, from %s (DMP version %u, %u-bit "
      "samples at %u Hz, %s)\n",
      c.output.c_str(), c.version, machine_name(preset.platform),
      preset.video == 0 ? "PAL" : "NTSC", values.size(), c.input.c_str(), unsigned(dmp.version),
      unsigned(dmp.bits), unsigned(dmp.rate), dmp.half_waves ? "half waves" : "full waves"));
  return kConvertExitDone;
}

}  // namespace

int run_dmp_conversion(int argc, const char* const* argv) {
  try {
    return convert(parse(argc, argv));
  } catch (const std::bad_alloc&) {
    console_err("dubrec-check: the DMP file does not fit into memory\n");
    return kConvertExitBadInput;
  }
}

}  // namespace dubrec
