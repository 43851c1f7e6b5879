// dubrec-check --picture: what the check made of a tape, handed to the picture of the display
// layer as plain data (a mark per pulse, bars and labels of the blocks, the class levels),
// and what the options around it need: the names of the pictures, the stretch to draw, the
// command that draws a block close up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/tape_check.h"
#include "display/tape_picture.h"

namespace dubrec {

// The waves the check read (full waves joined from the halves where it read half waves)
// with the marks, bars, labels, levels and notes of the report. `uncertain` holds indices
// of the file's own pulses (all below pulses.size()); they mark the waves they are part of.
struct CheckedPicture {
  std::vector<uint64_t> waves;
  std::vector<uint8_t> marks;
  TapePictureData data;  // pulses and marks point into this object's vectors
};
void picture_of_check(const TapeReport& report, std::span<const uint64_t> pulses,
                      std::span<const size_t> uncertain, CheckedPicture& out);

// What --picture asks for besides the file's name.
struct PictureRequest {
  std::optional<double> from_seconds, to_seconds;
  std::string uncertain_path;     // the -u list's name, for texts
  std::vector<size_t> uncertain;  // its pulse indices
};

// The picture's options as given.
struct PictureOptions {
  std::optional<std::string> out, from, to, uncertain;
};

// The pictures to draw: one name per TAP file and what to draw.
struct PictureJob {
  std::vector<std::string> outputs;
  PictureRequest request;
};

// The options checked before any file is read, and the -u list read: nullopt without
// --picture. Ends the run (fail) on a usage error (64, with `usage` after the reason), and
// with 2 when this build cannot write PNGs or the list cannot be read.
std::optional<PictureJob> picture_job(const PictureOptions& o, const std::vector<std::string>& taps,
                                      const std::string& usage);

// Draws the check of the TAP file at `tap_path` (its pulses, its report, `title` the lines
// above the picture) into the PNG `out`. False with one line in `error`: a stretch that lies
// beyond the tape, a list whose pulses the file does not have, a file that cannot be
// written (then no part of it is left).
bool write_check_picture(const std::string& out, const std::string& tap_path,
                         const std::vector<std::string>& title, const TapeReport& report,
                         std::span<const uint64_t> pulses, const PictureRequest& request,
                         std::string& error);

// "75.2" seconds, or tape time as the report writes it: "1:15.2". False for anything else
// (negative, not finite, trailing text).
bool parse_tape_seconds(const std::string& text, double& seconds);

// One picture per TAP file: `out` itself for one file; for several, the TAP file's name
// put into it ("out.png" and "a/game.tap": "out-game.png"), numbered where two would be
// the same.
std::vector<std::string> picture_paths(const std::string& out,
                                       const std::vector<std::string>& taps);

// A word for the shell: as it is where that is safe, else in single quotes.
std::string shell_word(const std::string& word);

// The command that draws the stretch from `start_cycles` to `end_cycles` of the tape at
// `tap_path` close up, with a little of the tape on either side.
std::string close_up_command(const std::string& tap_path, uint64_t start_cycles,
                             uint64_t end_cycles, uint32_t clock_hz, uint64_t total_cycles);

// The command that draws the whole of a recording just written, with its -u list.
std::string whole_tape_command(const std::string& tap_path, const char* uncertain_list);

}  // namespace dubrec
