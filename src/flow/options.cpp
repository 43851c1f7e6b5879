/*
 * Walks the command line once, from left to right, and turns it into program-wide settings (clock
 * frequency, TAP version, buffer size, cable) and a RunOptions for the run at hand. The second
 * character of an argument picks the handler, and a handler whose option takes a value moves the
 * shared index past it. Numbers go through one clamping reader, so each handler needs just a range
 * test. The walk stops at the first argument without a dash, the output file name. Bad values end
 * the program through fail or usage instead of returning an error.
 */
#include "flow/options.h"

#include <cstring>

#include "base/exit_error.h"
#include "base/settings.h"
#include "flow/presets.h"
#include "hw/console.h"
#include "hw/port_place.h"

namespace dubrec {
namespace {

// Only the ASCII letters change; every other byte, those above 0x7F included, stays.
constexpr unsigned char ascii_upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}
constexpr unsigned char ascii_lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

constexpr bool is_c_space(unsigned char c) {
  // The range '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage return (9 to
  // 13), the set isspace has in the C locale, whatever locale is in force.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

void apply_preset(const Preset& p, RunOptions& run) {
  frequency = p.frequency;
  run.platform = p.platform;
  run.video = p.video;
  console_out(p.message);
  console_out("\n");
}

// Tries the presets whose word starts with `prefix` ("-c" or "-v"), in table order.
bool try_presets(const char* arg, const char* prefix, RunOptions& run) {
  for (const Preset& p : kPresets) {
    // The two-character test keeps a "-v" word from being tried against "-c" presets and the
    // reverse. The whole word must then match, ignoring case, so an abbreviated preset finds
    // nothing and leaves the settings alone.
    if (std::strncmp(p.word, prefix, 2) == 0 && argcmp(arg, p.word)) {
      apply_preset(p, run);
      return true;
    }
  }
  return false;
}

[[noreturn]] void illegal_buffer_size() {
  fail(kExitBuffer, "Illegal Buffersize spezified!\n");
}

void option_buffer(int argc, const char* const* argv, int& i) {
  // The value is the next argument, whatever it looks like; none at all is illegal too.
  if (i + 1 >= argc) illegal_buffer_size();
  const char* value = argv[++i];
  // A negative size wraps to a huge unsigned number (-1 becomes 4294967295), so the upper limit
  // refuses it too. Text without digits reads as 0 and is refused as well.
  uint32_t megabytes = uint32_t(read_decimal(value));
  if (megabytes == 0 || megabytes > kMaxBufferMegabytes) illegal_buffer_size();
  // Megabytes become bytes: 4 gives 4194304.
  buffersize = megabytes << 20;
}

// The value of an option that takes the next argument, or the end with `message`.
const char* next_argument(int argc, const char* const* argv, int& i, const char* message) {
  if (i + 1 >= argc) fail(kExitUsage, message);
  // Moving the caller's index keeps option_pass from reading the value as an option of its own:
  // "-u -v" lists to a file named "-v".
  return argv[++i];
}

void option_uncertain_list(int argc, const char* const* argv, int& i, RunOptions& run) {
  run.uncertain_list = next_argument(argc, argv, i, "Option -u needs a file name!\n");
}

void option_dry_run(int argc, const char* const* argv, int& i, RunOptions& run) {
  constexpr const char* kIllegalTime = "Illegal dry run time: give seconds from 1 to 3600!\n";
  int32_t seconds = read_decimal(next_argument(argc, argv, i, kIllegalTime));
  if (seconds < 1 || seconds > kMaxDryRunSeconds) fail(kExitUsage, kIllegalTime);
  run.dry_run_seconds = seconds;
}

void option_passes(int argc, const char* const* argv, int& i, RunOptions& run) {
  constexpr const char* kIllegalPasses = "Illegal number of passes: give 1 to 9, or auto!\n";
  const char* value = next_argument(argc, argv, i, kIllegalPasses);
  if (argcmp(value, "auto")) {
    run.passes = kMostPasses;
    run.auto_passes = true;
    return;
  }
  int32_t passes = read_decimal(value);
  if (passes < 1 || passes > kMostPasses) fail(kExitUsage, kIllegalPasses);
  run.passes = passes;
  // The last -p wins: after "-p auto -p 3" the flag must be cleared again, or the run would still
  // be an automatic one.
  run.auto_passes = false;
}

// "d010" or "0xD010" (an I/O base, 1 to ffff), or a device file ("/dev/parport4").
void option_hand_port(int argc, const char* const* argv, int& i, RunOptions& run) {
  constexpr const char* kIllegalPort =
      "Illegal port: give an I/O base in hex (such as d010) or a device file (such as "
      "/dev/parport4)!\n";
  const char* value = next_argument(argc, argv, i, kIllegalPort);
  if (value[0] == '/') {
    // Only the pointer is kept, so the argument strings must outlive the options; the same holds
    // for the file names.
    run.hand_port = HandPort{0, value};
    return;
  }
  const char* digits = value;
  // Looking at digits[1] is within the string, since digits[0] is '0' and not the terminator. A
  // bare "0x" leaves no digits and is refused after the loop.
  if (digits[0] == '0' && ascii_lower(static_cast<unsigned char>(digits[1])) == 'x') digits += 2;
  uint64_t base = 0;
  size_t n = 0;
  for (; digits[n] != '\0'; ++n) {
    unsigned char c = ascii_lower(static_cast<unsigned char>(digits[n]));
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) fail(kExitUsage, kIllegalPort);
    // "d010" goes 13, 208, 3329, 53264. Testing the limit after each digit also keeps a long
    // string from overflowing the sum.
    base = base * 16 + uint64_t(digit);
    // No in or out instruction reaches beyond; a memory-mapped card is given by its device.
    if (base > kLastIoPort) fail(kExitUsage, kIllegalPort);
  }
  if (n == 0 || base == 0) fail(kExitUsage, kIllegalPort);
  run.hand_port = HandPort{base, nullptr};
}

// The number is printed before its range is tested, so a refused one still shows above the usage
// text.
void option_lpt(const char* arg, RunOptions& run) {
  // The number starts after "-lpt"; a shorter word has no number, which reads as 0.
  int32_t n = std::strlen(arg) >= 4 ? read_decimal(arg + 4) : 0;
  run.lptnum = n;
  console_out(format("lptnum: %d\n", n));
  if (n < 1 || n > kLptCount) usage();
}

void option_cable(const char* arg) {
  // arg[1] is the 'x', so arg[2] exists: a character or the terminating zero.
  unsigned char third = ascii_lower(static_cast<unsigned char>(arg[2]));
  // "-xa" gives 3 and "-xe" 2; a plain "-x" or any other third character gives 1.
  cable = third == 'a' ? 3 : third == 'e' ? 2 : 1;
}

}  // namespace

int argcmp(const char* arg, const char* name) {
  // The terminator is compared like any other byte, so strings of unequal length differ there and
  // neither is read past its end.
  for (size_t i = 0;; ++i) {
    unsigned char a = ascii_upper(static_cast<unsigned char>(arg[i]));
    unsigned char b = ascii_upper(static_cast<unsigned char>(name[i]));
    if (a != b) return 0;
    if (a == '\0') return 1;
  }
}

int32_t read_decimal(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (is_c_space(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  // One more than INT32_MAX is the magnitude of INT32_MIN, so "-2147483648" comes through exact,
  // while "99999999999" saturates and is clamped to 2147483647. Holding the value here also keeps
  // the next multiplication by ten within 64 bits.
  constexpr int64_t kLimit = int64_t(INT32_MAX) + 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLimit) value = kLimit;  // saturate; the clamp below picks the limit
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

const std::string& usage_text() {
  static const std::string text =
      "usage: dubrec [-lpt] [-x[e]] [-buffer <size>] [-v] <tap output file>\n"
      "  -lpt<x>:  use parallel port x (default: lpt1)\n"
      "  -x:       use X1541  cable for transfer\n"
      "  -xa:      use XA1541 cable for transfer\n"
      "  -xe:      use XE1541 cable for transfer\n"
      "  -b:       increase buffer size (default: 4 MB)\n"
      "  -h:       halfwaves\n"
      "  -v:       record Version 0 TAP\n"
      "  -vicntsc: record VIC-20 NTSC tape\n"
      "  -vicpal:  record VIC-20 PAL  tape\n"
      "  -c16ntsc: record C16 NTSC tape\n"
      "  -c16pal:  record C16 PAL  tape\n"
      "  -c64ntsc: record C64 NTSC tape\n"
      "  -c64pal:  record C64 PAL  tape\n"
      "  -u <file>: list the pulses that blind spots of the PC may have spoiled\n"
      "  -d <s>:   dry run: measure the blind spots of this PC for s seconds\n"
      "  -p <n>:   record the tape n times (1-9) and merge the passes into one file\n"
      "  -p auto:  record passes until every pulse is certain (at most 9)\n"
      "  -a <port>: use this port: an I/O base in hex, or a device file (/dev/parport4)\n"
      "  -r:       also write the raw pulses at 2 MHz, as a DMP file beside the TAP file\n";
  return text;
}

void usage() {
  fail(kExitUsage, usage_text());
}

RunOptions option_pass(int argc, const char* const* argv) {
  // Settings from an earlier pass must not show through, so the reset comes before any option is
  // read.
  reset_program_settings();
  RunOptions run;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Anything after the file name is left unread, so options have to precede it. An empty
    // argument counts as a file name too.
    if (arg[0] != '-') {
      run.filename = arg;
      return run;
    }
    switch (ascii_lower(static_cast<unsigned char>(arg[1]))) {
      case 'b':
        option_buffer(argc, argv, i);
        break;
      case 'c':
        try_presets(arg, "-c", run);
        break;
      case 'h':
        tapvers = 2;
        break;
      case 'l':
        option_lpt(arg, run);
        break;
      case 'v':
        // A preset word is tried first; of the rest only the bare "-v" selects version 0, so a
        // mistyped preset such as "-vicpla" does not change the TAP version.
        if (!try_presets(arg, "-v", run) && std::strlen(arg) == 2) tapvers = 0;
        break;
      case 'x':
        option_cable(arg);
        break;
      case 'u':
        option_uncertain_list(argc, argv, i, run);
        break;
      case 'd':
        option_dry_run(argc, argv, i, run);
        break;
      case 'p':
        option_passes(argc, argv, i, run);
        break;
      case 'a':
        option_hand_port(argc, argv, i, run);
        break;
      case 'r':
        run.raw_file = true;
        break;
      default:
        break;  // unknown letters, a lone '-', bytes above 0x7F: ignored
    }
  }
  // A dry run records nothing, so it needs no file name.
  if (run.dry_run_seconds > 0) return run;
  // Reached when the arguments run out without a file name, an empty command line included.
  usage();
}

}  // namespace dubrec
