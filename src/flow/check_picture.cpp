/*
 * Checks the picture options before a tape is read, draws a checked tape into a PNG, and builds
 * the command lines that draw one later. picture_job runs once; its output names stand in the
 * order of the TAP files, so the caller pairs them by index, and its one request serves every tape
 * in turn. Times stay in seconds until write_check_picture turns them into cycles, because the
 * clock comes with each tape's report. A usage error ends the run through fail, while a picture
 * that cannot be made comes back as false with a text.
 */
#include "flow/check_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "base/exit_error.h"
#include "check/report_text.h"
#include "flow/check_run.h"
#include "flow/pulse_list.h"

namespace dubrec {
namespace {

// The whole text must be a number: "75.2x" stops from_chars early and fails, though `out` already
// holds 75.2 by then. from_chars also reads "inf" and "nan", which isfinite turns away.
bool decimal(std::string_view s, double& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// A TAP file's name as the last word of a command: one that starts with a dash would be
// taken for an option.
std::string tap_word(const std::string& path);

// Seconds as short as they can be written, to a tenth.
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

// The stretch a close-up shows around a block: a tenth of its length on either side, half
// a second at least, within the tape.
struct Stretch {
  double from, to;
};
// A block from 10 s to 40 s gets a margin of 3 s and is shown from 7.0 to 43.0; one of 1 s gets
// the minimum of 0.5 s. A clock of 0 counts as 1 Hz to avoid dividing by zero.
Stretch around(uint64_t start, uint64_t end, uint32_t clock_hz, uint64_t total) {
  double hz = clock_hz ? double(clock_hz) : 1.0;
  double a = double(start) / hz, b = double(end) / hz, length = double(total) / hz;
  double margin = std::max(0.5, (b - a) / 10);
  // Outwards to the tenth, so that the rounding never cuts the block.
  return {std::max(0.0, std::floor((a - margin) * 10) / 10),
          std::min(std::ceil(length * 10) / 10, std::ceil((b + margin) * 10) / 10)};
}

}  // namespace

bool parse_tape_seconds(const std::string& text, double& seconds) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return decimal(text, seconds);
  double minutes = 0, rest = 0;
  std::string_view m(text.data(), colon), s(text.data() + colon + 1, text.size() - colon - 1);
  // "1:15.2" gives 1 * 60 + 15.2 = 75.2. Minutes must be whole but may exceed 59; a second colon
  // ends up in `s`, where decimal refuses it.
  if (m.find('.') != std::string_view::npos || !decimal(m, minutes) || !decimal(s, rest) ||
      rest >= 60)
    return false;
  seconds = minutes * 60 + rest;
  return true;
}

std::vector<std::string> picture_paths(const std::string& out,
                                       const std::vector<std::string>& taps) {
  if (taps.size() == 1) return {out};
  std::filesystem::path p(out);
  std::string ext = p.extension().string();
  if (ext.empty()) ext = ".png";
  std::string stem = (p.parent_path() / p.stem()).string();
  std::vector<std::string> paths;
  std::set<std::string> taken;
  for (const std::string& tap : taps) {
    std::string base = stem + "-" + std::filesystem::path(tap).stem().string();
    std::string name = base + ext;
    // The names of this run alone are compared: a/game.tap and b/game.tap give out-game.png and
    // out-game-2.png.
    for (int n = 2; taken.count(name); ++n)
      name = base + "-" + std::to_string(n) + ext;
    taken.insert(name);
    paths.push_back(name);
  }
  return paths;
}

std::string shell_word(const std::string& word) {
  // An empty word is not plain, since without quotes it would vanish from the command. The cast
  // matters because isalnum is undefined for negative char values.
  bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("-_./,:+=@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {
// Quotes would not help against a leading dash, as the shell strips them before the program sees
// the word.
std::string tap_word(const std::string& path) {
  return shell_word(!path.empty() && path[0] == '-' ? "./" + path : path);
}
}  // namespace

std::string close_up_command(const std::string& tap_path, uint64_t start_cycles,
                             uint64_t end_cycles, uint32_t clock_hz, uint64_t total_cycles) {
  Stretch s = around(start_cycles, end_cycles, clock_hz, total_cycles);
  std::string at = tape_time(start_cycles, clock_hz);
  // The time goes into a file name, so 1:15.2 becomes 1m15.2s there.
  std::replace(at.begin(), at.end(), ':', 'm');
  std::filesystem::path tap(tap_path);
  std::string picture = (tap.parent_path() / (tap.stem().string() + "-" + at + "s.png")).string();
  return "dubrec-check --picture " + shell_word(picture) + " --from " + seconds_text(s.from) +
         " --to " + seconds_text(s.to) + " " + tap_word(tap_path);
}

std::optional<PictureJob> picture_job(const PictureOptions& o, const std::vector<std::string>& taps,
                                      const std::string& usage_text) {
  // The checks below rely on fail not returning.
  auto usage = [&usage_text](const std::string& why) {
    fail(kCheckExitUsage, "dubrec-check: " + why + "\n" + usage_text);
  };
  if (!o.out) {
    if (o.from || o.to || o.uncertain) usage("--from, --to and --uncertain go with --picture");
    return std::nullopt;
  }
  PictureJob job;
  auto seconds = [&](const std::optional<std::string>& text, const char* option) {
    std::optional<double> s;
    if (!text) return s;
    double v = 0;
    if (!parse_tape_seconds(*text, v)) {
      std::string why = option;
      why += " wants a tape time in seconds (75.2) or as m:ss.s (1:15.2), not '";
      why += *text;
      usage(why + "'");
    }
    s = v;
    return s;
  };
  job.request.from_seconds = seconds(o.from, "--from");
  job.request.to_seconds = seconds(o.to, "--to");
  // Without --from the stretch starts at 0, so --to 0 is refused too.
  if (job.request.to_seconds && *job.request.to_seconds <= job.request.from_seconds.value_or(0))
    usage("--to must lie after --from");
  if (o.uncertain && taps.size() > 1)
    usage("--uncertain belongs to one recording: give one TAP file with it");
  job.outputs = picture_paths(*o.out, taps);
  for (const std::string& out : job.outputs)
    for (const std::string& tap : taps) {
      std::error_code ec;
      // Comparing names misses links and other spellings of one path, which equivalent finds. With
      // `ec` it returns false instead of throwing when the picture does not exist yet. Each
      // picture is held against every TAP file, not just its own.
      if (out == tap || std::filesystem::equivalent(out, tap, ec))
        usage("the picture " + out + " would overwrite the TAP file " + tap);
    }
  if (!png_support())
    fail(kCheckExitUnreadable,
         "dubrec-check: this build cannot write pictures: it was built without libpng\n");
  if (o.uncertain) {
    PulseList list = read_pulse_list(*o.uncertain);
    if (!list.error.empty()) fail(kCheckExitUnreadable, "dubrec-check: " + list.error + "\n");
    job.request.uncertain_path = *o.uncertain;
    job.request.uncertain = std::move(list.indices);
  }
  return job;
}

bool write_check_picture(const std::string& out, const std::string& tap_path,
                         const std::vector<std::string>& title, const TapeReport& report,
                         std::span<const uint64_t> pulses, const PictureRequest& request,
                         std::string& error) {
  // Checked first because picture_of_check expects indices within the file's own pulses, which are
  // half waves in some files.
  for (size_t p : request.uncertain)
    if (p >= pulses.size()) {
      error = request.uncertain_path + ": pulse " + std::to_string(p) + " is not in " + tap_path +
              ", which holds " + std::to_string(pulses.size()) +
              " pulses: is it the list of another recording?";
      return false;
    }
  double hz = report.clock_hz ? double(report.clock_hz) : 1.0;
  double length = double(report.total_cycles) / hz;
  double from = request.from_seconds.value_or(0.0);
  // An empty tape is refused only when --from was given; otherwise its picture is still drawn.
  if (from >= length && (request.from_seconds || length > 0)) {
    error = tap_path + ": --from " + seconds_text(from) + " lies beyond the end of the tape, at " +
            tape_time(report.total_cycles, report.clock_hz);
    return false;
  }
  CheckedPicture picture;
  // This resets picture.data, so the title and the stretch must be set after it. The data points
  // into the vectors of `picture`, which has to stay in place until the drawing is done.
  picture_of_check(report, pulses, request.uncertain, picture);
  picture.data.title = title;
  picture.data.from_cycles = uint64_t(std::llround(from * hz));
  if (request.to_seconds)
    picture.data.to_cycles =
        std::min(report.total_cycles, uint64_t(std::llround(*request.to_seconds * hz)));
  // A to_cycles of 0 stands for the end of the tape in this caption.
  if (request.from_seconds || request.to_seconds)
    picture.data.title.push_back(
        "From " + tape_time(picture.data.from_cycles, report.clock_hz) + " to " +
        tape_time(picture.data.to_cycles ? picture.data.to_cycles : report.total_cycles,
                  report.clock_hz) +
        " of " + tape_time(report.total_cycles, report.clock_hz));
  TapePicture drawn = draw_tape_picture(picture.data);
  return save_indexed_png(out, drawn.image, error);
}

std::string whole_tape_command(const std::string& tap_path, const char* uncertain_list) {
  // Not NAME.png: a screenshot of the recording (dubrec-sim --screenshot) may stand there.
  std::filesystem::path picture(tap_path);
  picture.replace_extension("");
  picture += "-tape.png";
  std::string c = "dubrec-check --picture " + shell_word(picture.string());
  // The list needs no "./" before a leading dash: the option takes the next word as its value,
  // whatever it starts with.
  if (uncertain_list) c += " --uncertain " + shell_word(uncertain_list);
  return c + " " + tap_word(tap_path);
}

}  // namespace dubrec
