/*
 * Words a finished tape report for people: a short report, a full one, and a summary that also
 * comes in parts. Lines are built from the inside out, with small helpers wording a figure, a copy
 * or a place and larger ones joining these into a line for a block, a file or a turbo block. Both
 * reports take their file lines and warnings from the same helpers, so they cannot disagree. Files
 * point to their blocks by index, and turbo blocks to their file, so the report's arrays must be
 * whole and in order. Nothing is kept between calls.
 */
#include "check/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "check/turbo/format.h"

namespace dubrec {
namespace {

// Declared apart from the definition because GCC does not take the attribute after the declarator
// of a definition. It makes the compiler check the arguments against the format.
std::string text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* fmt, ...) {
  // Anything past 255 characters is cut off by vsnprintf, so this is for short pieces; text of
  // unknown length goes through cat().
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Concatenation without the temporaries of operator+ (which GCC 12 warns about wrongly).
std::string cat(std::initializer_list<std::string_view> parts) {
  // The views may point into temporaries of the caller, which last until the full expression ends.
  // The result is a copy and outlives them.
  std::string s;
  for (std::string_view p : parts)
    s += p;
  return s;
}

// Zero takes the plural: "0 bytes", "1 byte", "2 bytes".
std::string plural(size_t n, const char* one, const char* many) {
  return cat({std::to_string(n), " ", n == 1 ? one : many});
}

std::string at(const TapeReport& r, uint64_t cycles) {
  return tape_time(cycles, r.clock_hz);
}

const char* const kClassNames[3] = {"short", "medium", "long"};

std::string class_figure(const TapeReport& r, int c) {
  const ClassFigure& f = r.classes[size_t(c)];
  // Without waves there is no centre to give, so the line says "long none" and not a row of zeros.
  if (f.count == 0) return cat({kClassNames[c], " none"});
  // A clock of 0 is replaced by 1 to keep the division finite.
  double us = 1e6 / double(r.clock_hz ? r.clock_hz : 1);
  // The hex figure is the centre rounded to a whole TAP unit. 380 cycles are 47.5 units, which
  // round to 48, so the line has $30 next to 47.5 units.
  return text("%s $%02X (%.1f +-%.1f units, %.0f +-%.1f us)", kClassNames[c],
              unsigned(std::lround(f.centre_cycles / 8)), f.centre_cycles / 8, f.spread_cycles / 8,
              f.centre_cycles * us, f.spread_cycles * us);
}

std::string class_figures(const TapeReport& r) {
  return cat({class_figure(r, 0), ", ", class_figure(r, 1), ", ", class_figure(r, 2)});
}

const char* copy_word(const std::optional<RomCopy>& c) {
  return !c ? "missing" : c->good() ? "good" : "bad";
}

// First copy, then repeat: "good/missing" means that only the first was found.
std::string copies_word(const RomBlock& b) {
  return cat({copy_word(b.first), "/", copy_word(b.repeat)});
}

std::string addresses(const RomFileEntry& f) {
  return text("$%04X-$%04X", f.start, f.end);
}

// The time of the header block, or of the first data block where there is no header. An entry
// without a header must therefore have data, as front() on an empty list is undefined.
uint64_t entry_cycles(const TapeReport& r, const RomFileEntry& f) {
  size_t b = f.header ? *f.header : f.data.front();
  const RomCopy& c = r.blocks[b].any_copy();
  return c.start_cycles;
}

// "646 of 723 bytes": the data block's size and the header's.
std::string data_size(const TapeReport& r, const RomFileEntry& f) {
  // The cast wraps the difference to 16 bits, so a start of $FF00 with an end of $0000 gives 256
  // bytes. The end is the address after the last byte. Only the first data block is measured, and
  // it must exist.
  return text("%zu of %u bytes", r.blocks[f.data[0]].payload.size(),
              unsigned(uint16_t(f.end - f.start)));
}

std::string data_part(const TapeReport& r, const RomFileEntry& f) {
  if (f.data.empty()) return "data missing";
  std::string s;
  if (f.data.size() == 1) {
    s = cat({"data ", copies_word(r.blocks[f.data[0]])});
  } else {
    s = std::to_string(f.data.size()) + " data blocks";
    for (size_t d : f.data)
      s += cat({" ", copies_word(r.blocks[d])});
  }
  // A short block's sizes are left to verdict(), which adds them when the file loads, so they do
  // not stand twice in one line.
  if (!f.data_size_ok && !f.short_block) s += cat({" (", data_size(r, f), ")"});
  return s;
}

std::string verdict(const TapeReport& r, const RomFileEntry& f) {
  if (!f.good) return " -> does not load";
  // Whether the file loads comes first; the wave faults only qualify a "loads". Half waves in a
  // full-wave file take precedence over wrong pairing, the order rom_summary() keeps too.
  std::string v = r.half_waves_in_full_wave_file ? " -> loads as half waves"
                  : r.pairing_fault()            ? " -> loads, half waves out of step"
                                                 : " -> loads";
  if (f.short_block) v += cat({" (short block: ", data_size(r, f), ")"});
  return v;
}

std::string file_line(const TapeReport& r, const RomFileEntry& f) {
  std::string when = cat({" at ", at(r, entry_cycles(r, f))});
  std::string head, parts;
  // Each kind relies on its own fields: the first three dereference the header index, and
  // headerless entries take data[0]. A program gives, for example: "GAME" $1001-$2000 at 0:12.3:
  // header good/good, data good/bad -> loads.
  switch (f.kind) {
    case RomFileEntry::Kind::program:
      head = cat({"\"", display_name(f.name), "\" ", addresses(f), when});
      parts = cat({"header ", copies_word(r.blocks[*f.header]), ", ", data_part(r, f)});
      break;
    case RomFileEntry::Kind::seq:
      head = cat({"SEQ \"", display_name(f.name), "\"", when});
      parts = cat({"header ", copies_word(r.blocks[*f.header]), ", ", data_part(r, f)});
      break;
    case RomFileEntry::Kind::end_of_tape:
      head = cat({"End-of-tape mark", when});
      parts = cat({"header ", copies_word(r.blocks[*f.header])});
      break;
    case RomFileEntry::Kind::headerless: {
      const RomBlock& b = r.blocks[f.data[0]];
      head = text("Data without header (%zu bytes)", b.payload.size()) + when;
      parts = cat({"data ", copies_word(b)});
      break;
    }
  }
  return cat({head, ": ", parts, verdict(r, f)});
}

const char* header_type(uint8_t type) {
  switch (type) {
    case kTypeBasic:
      return "BASIC";
    case kTypeProgram:
      return "PRG";
    case kTypeSeqHeader:
      return "SEQ";
    case kTypeEndOfTape:
      return "end of tape";
  }
  return "?";
}

// Describes the block by its agreed payload, while the time comes from whichever copy any_copy()
// picks. The copies get lines of their own from copy_line().
std::string block_line(const TapeReport& r, const RomBlock& b) {
  std::string s = cat({"Block at ", at(r, b.any_copy().start_cycles), ", "});
  if (b.kind == BlockKind::header) {
    const std::vector<uint8_t>& p = b.payload;
    std::array<uint8_t, kFileNameSize> name{};
    // The name follows the type byte and two addresses of two bytes each, so it starts at byte 5,
    // and the payload must reach past its end.
    std::copy(p.begin() + 5, p.begin() + 5 + long(kFileNameSize), name.begin());
    s += text("header: %s \"%s\" $%04X-$%04X", header_type(p[0]), display_name(name).c_str(),
              unsigned(p[1] | p[2] << 8), unsigned(p[3] | p[4] << 8));
  } else {
    s += text("%s: %s", b.kind == BlockKind::seq_data ? "SEQ data" : "data",
              plural(b.payload.size(), "byte", "bytes").c_str());
  }
  return s + (b.loads ? ", loads" : ", does not load");
}

std::string copy_line(const TapeReport& r, const RomBlock& b, bool repeat) {
  const std::optional<RomCopy>& c = repeat ? b.repeat : b.first;
  std::string s = repeat ? "  repeat " : "  first  ";
  // Nothing below can run without a copy, since every later step reads through `c`.
  if (!c) return s + "missing";
  s += cat({at(r, c->start_cycles), "-", at(r, c->end_cycles), " "});
  if (c->good()) {
    s += "good";
  } else {
    s += "bad:";
    std::string why;
    // The first reason follows "bad:" after a space, later ones after a comma: "bad: cut off, 3
    // waves of no class".
    auto add = [&why](const std::string& w) {
      why += why.empty() ? " " : ", ";
      why += w;
    };
    if (!c->complete) add("cut off");
    // Named only when no byte is bad; otherwise the count of bad bytes stands for the damage.
    if (c->bad_bytes == 0 && !c->checksum_ok) add("checksum wrong");
    if (c->bad_bytes > 0)
      add(cat(
          {plural(c->bad_bytes, "bad byte", "bad bytes"), " from ", at(r, c->first_error_cycles)}));
    if (c->read_errors > 0) add(cat({plural(c->read_errors, "wave", "waves"), " of no class"}));
    s += why;
  }
  // Stands outside the good/bad branch, so a good copy can carry this note as well.
  if (!c->countdown_ok) s += " (countdown incomplete)";
  // The TED ROM stops after the checksum: what follows it is worth a note, no more.
  if (r.rules->reads_by_count && c->complete && c->end != CopyEnd::end_mark)
    s += c->end == CopyEnd::marker ? " (ends in a byte marker)" : " (no end mark)";
  // Agreement can be told only with both copies there; a repeat on its own gets no such remark.
  if (repeat && b.first) {
    s += b.repeat_agrees
             ? std::string(", agrees with the first")
             : cat({", differs from the first in ", plural(b.differing_bytes, "byte", "bytes")});
  }
  return s;
}

std::string stretch_line(const TapeReport& r, const UnknownStretch& u) {
  std::string s = cat({"Unknown ", at(r, u.start_cycles), "-", at(r, u.end_cycles), ": ",
                       plural(u.waves, "wave", "waves")});
  // Peaks follow as rounded units with their share in percent, for example ", peaks $30 60%, $42
  // 25%".
  if (!u.peaks.empty()) s += ", peaks";
  for (size_t i = 0; i < u.peaks.size(); ++i)
    s += text("%s $%02X %.0f%%", i ? "," : "", unsigned(std::lround(u.peaks[i].units)),
              u.peaks[i].share * 100);
  return s;
}

const char* const kHalfWaveWarning =
    "Warning: these are half waves (both edges stored) in a file whose version says full "
    "waves: emulators will not load it. Record with -h (version 2).";

const char* const kPairingWarning =
    "Warning: the half waves only read when paired from the second on: the file starts with "
    "a high half, and emulators, which pair them from the first, will not load it.";

std::string marked_platform(uint8_t platform) {
  // The platform byte comes from the file's header and can hold anything. Only 0 to 2 are looked
  // up in the rules; others are shown as a number.
  if (platform <= 2) return rules_for_platform(platform).tape_name;
  return text("platform %u", unsigned(platform));
}

// Lines about the tape as a whole, before the files.
std::vector<std::string> tape_notes(const TapeReport& r) {
  // The notes are independent of one another, so several can appear; the list is empty when none
  // applies.
  std::vector<std::string> lines;
  if (r.platform_from_pulses())
    lines.push_back(cat({"Pulses of a ", r.rules->tape_name, " tape in a file marked ",
                         marked_platform(r.header_platform)}));
  if (r.half_waves_in_full_wave_file) lines.push_back(kHalfWaveWarning);
  if (r.pairing_fault()) lines.push_back(kPairingWarning);
  return lines;
}

const char* checksum_word(ChecksumState c) {
  switch (c) {
    case ChecksumState::good:
      return "checksum good";
    case ChecksumState::wrong:
      return "checksum wrong";
    case ChecksumState::none:
      break;
  }
  return "no checksum";
}

// Starts with a space so that it can follow the block's name directly. The size in bytes stands in
// when either address is unknown.
std::string turbo_place(const TurboBlock& b) {
  std::string s;
  if (b.start && b.end)
    s = text(" $%04X-$%04X", unsigned(*b.start), unsigned(*b.end));
  else
    s = cat({" (", plural(b.size, "byte", "bytes"), ")"});
  if (b.units) s += cat({" (", plural(b.units, "page", "pages"), ")"});
  return s;
}

// Where a block lies on the tape: from the pilot of its first copy to the end of its last.
std::pair<uint64_t, uint64_t> block_span(const RomBlock& b) {
  // With one copy absent, both references fall on the other, and the span is that copy's own. A
  // block must have at least one.
  const RomCopy& first = b.first ? *b.first : *b.repeat;
  const RomCopy& last = b.repeat ? *b.repeat : *b.first;
  return {first.pilot_cycles, last.end_cycles};
}

// Each ROM file's line with the lines of the turbo blocks after it (those before any file
// first), as both reports show them.
std::vector<std::string> file_lines(const TapeReport& r, const CloseUpHint& hint = {}) {
  std::vector<std::string> lines;
  // Goes through all turbo blocks for each file and keeps their tape order. Two empty optionals
  // compare equal, so passing nullopt picks exactly the blocks that belong to no file.
  auto turbo_under = [&](std::optional<size_t> file, const char* indent) {
    for (const TurboBlock& b : r.turbo) {
      if (b.file != file) continue;
      lines.push_back(cat({indent, turbo_line(r, b)}));
      // The hint is empty in the short report, so these extra lines come only where a caller
      // supplied one, and only below bad blocks.
      if (hint && b.bad()) lines.push_back(cat({indent, "  ", hint(b.pilot_cycles, b.end_cycles)}));
    }
  };
  turbo_under(std::nullopt, "");
  for (size_t f = 0; f < r.files.size(); ++f) {
    lines.push_back(file_line(r, r.files[f]));
    turbo_under(f, "  ");
  }
  return lines;
}

// How the half waves of a version 2 file were joined.
std::string pairing_line(const TapeReport& r) {
  return r.pairing == 0 ? "Half waves joined in pairs from the first"
                        : "Half waves joined in pairs from the second; the first stands alone";
}

const char* const kNothingFound =
    "No ROM-format block found: the ROM loader would load nothing from this file";

}  // namespace

std::string tape_time(uint64_t cycles, uint32_t clock_hz) {
  double s = seconds_at(cycles, clock_hz);
  // Rounds to tenths before splitting, so that a carry reaches the minutes: 59.96 s becomes 600
  // tenths and prints as 1:00.0, not 0:60.0. Minutes run on past 59, as there is no hour field.
  long tenths = std::lround(s * 10);
  return text("%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string display_name(std::span<const uint8_t> name) {
  size_t length = name.size();
  // Drops only trailing spaces ($20). Other padding, such as $00 or $A0, stays and shows up as
  // {$A0}; a name of nothing but spaces becomes empty.
  while (length > 0 && name[length - 1] == ' ')
    --length;
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = name[i];
    // $5C is the pound sign; $C1-$DA are graphics in the default set, capitals only in
    // the other one, where $41-$5A are small letters.
    if (b >= 0x20 && b <= 0x5D && b != 0x5C)
      s += char(b);
    else
      s += text("{$%02X}", unsigned(b));
  }
  return s;
}

std::string turbo_line(const TapeReport& r, const TurboBlock& b) {
  std::string s = b.format->name;
  // The kind may be an empty string but not a null pointer, since it is dereferenced here. The
  // problem further down may be null.
  if (*b.kind) s += cat({" ", b.kind});
  if (!b.name.empty()) s += cat({" \"", display_name(b.name), "\""});
  // Asks whether there is a number, so block 0 is named too.
  if (b.number) s += text(" block %u", unsigned(*b.number));
  s += cat({turbo_place(b), " at ", at(r, b.start_cycles), ": ", checksum_word(b.checksum)});
  if (b.read_errors)
    s += cat({", ", plural(b.read_errors, "read error", "read errors"), " from ",
              at(r, b.first_error_cycles)});
  if (b.cut_off) s += cat({", cut off at ", at(r, b.end_cycles)});
  if (b.problem) s += cat({", ", b.problem});
  return s;
}

namespace {

std::string file_counts(const TapeReport& r) {
  size_t n = r.files.size();
  if (n == 0) return "no blocks found";
  // From here on there is at least one file. Two bad ones among five give "2 of 5 files bad".
  size_t bad = r.bad_files();
  if (bad == 0) return n == 1 ? "1 file, good" : text("%zu files, all good", n);
  if (n == 1) return "1 file, bad";
  return text("%zu of %zu files bad", bad, n);
}

std::string rom_summary(const TapeReport& r) {
  // These two faults concern the whole tape, so they replace the file counts altogether.
  if (r.half_waves_in_full_wave_file) return "Half waves in a full-wave file: use -h";
  if (r.pairing_fault()) return "Half waves out of step: first is high";
  // Read with another machine's rules than the header's: say whose.
  std::string head =
      r.platform_from_pulses() ? cat({"ROM loader (", r.rules->machine, "): "}) : "ROM loader: ";
  std::string counts = file_counts(r);
  // Only the head is shortened, to the machine's name; the counts stay whole.
  if (head.size() + counts.size() > kSummaryWidth) head = cat({r.rules->machine, ": "});
  return head + counts;
}

struct TurboCounts {
  size_t blocks = 0, bad = 0, good = 0;  // good: its checksum holds; the rest have none
};

// "Novaload: 82 blocks, all good", in fewer words where that is too long for the screen.
std::string turbo_summary(const char* name, const TurboCounts& c) {
  // Good and bad must exclude each other, or this unsigned subtraction would wrap round.
  size_t n = c.blocks, unchecked = n - c.bad - c.good;
  std::vector<std::string> said;
  // Each branch lists its wordings from longest to shortest, as the loop below takes the first
  // that fits. One bad block is enough to leave out the good and unchecked counts.
  if (c.bad > 0) {
    said = {n == 1 ? "1 block, bad" : text("%zu of %zu blocks bad", c.bad, n),
            text("%zu of %zu bad", c.bad, n), text("%zu bad", c.bad)};
  } else if (unchecked == 0) {
    said = {n == 1 ? "1 block, good" : text("%zu blocks, all good", n), text("%zu, all good", n)};
  } else if (c.good == 0) {
    said = {n == 1 ? "1 block, no checksum" : text("%zu blocks, no checksum", n),
            text("%zu, no checksum", n), text("%zu unchecked", n)};
  } else {
    // At least one block of each sort is here, so there are two or more and no singular is needed.
    said = {text("%zu good, %zu no checksum", c.good, unchecked),
            text("%zu good, %zu unchecked", c.good, unchecked), text("%zu good", c.good)};
  }
  // The 2 is for ": ". "Novaload" with "82 blocks, all good" takes 8 + 2 + 19 = 29 characters;
  // where that is too wide, "82, all good" brings it to 22.
  for (const std::string& s : said)
    if (std::strlen(name) + 2 + s.size() <= kSummaryWidth) return cat({name, ": ", s});
  // Not even the shortest wording fits, so its end is cut off to keep the width.
  return cat({name, ": ", said.back()}).substr(0, kSummaryWidth);
}

}  // namespace

std::vector<std::string> summary_parts(const TapeReport& r) {
  // The ROM part is always there, so the list is never empty. Turbo formats and the unknown part
  // follow as the tape has them.
  std::vector<std::string> parts{rom_summary(r)};
  // By format, in the order they first come on the tape.
  std::vector<std::pair<const char*, TurboCounts>> formats;
  for (const TurboBlock& b : r.turbo) {
    // Names are compared by content, as equal names need not share an address. A vector with a
    // linear search keeps the order of first appearance, which a sorted map would lose.
    auto it = std::find_if(formats.begin(), formats.end(), [&b](const auto& f) {
      return std::strcmp(f.first, b.format->name) == 0;
    });
    // insert() may move the elements, so the iterator it returns must replace the old one.
    if (it == formats.end()) it = formats.insert(formats.end(), {b.format->name, {}});
    ++it->second.blocks;
    it->second.bad += b.bad();
    it->second.good += b.good();
  }
  for (const auto& [name, counts] : formats)
    parts.push_back(turbo_summary(name, counts));
  if (std::optional<std::string> unknown = unknown_summary(r)) parts.push_back(*unknown);
  return parts;
}

std::optional<std::string> unknown_summary(const TapeReport& r) {
  if (r.unknown.empty()) return std::nullopt;
  double percent = r.unknown_share() * 100;
  // A small share would round to "0%" and read as nothing unknown: 0.4 percent is shown as "<1%",
  // 0.6 as "1%".
  std::string share = percent < 0.5 ? std::string("<1%") : text("%.0f%%", percent);
  return cat({"Unknown, not checked: ", at(r, r.unknown_cycles()), " (", share, ")"});
}

std::string summary_line(const TapeReport& r) {
  std::string s;
  for (const std::string& p : summary_parts(r))
    s += cat({s.empty() ? "" : "; ", p});
  return s;
}

std::vector<std::string> short_report(const TapeReport& r) {
  std::vector<std::string> lines = file_lines(r);
  if (r.files.empty())
    lines.push_back(cat({"No ROM-format blocks; ", class_figures(r)}));
  else
    lines.push_back(cat({"Classes: ", class_figures(r)}));
  // The returned vector lives until the loop ends, so its strings can be moved out instead of
  // copied.
  for (std::string& note : tape_notes(r))
    lines.push_back(std::move(note));
  return lines;
}

std::vector<std::string> full_report(const TapeReport& r, const CloseUpHint& hint) {
  std::vector<std::string> lines;
  lines.push_back(
      cat({r.classes_from_blocks ? "Classes: " : "Classes (no blocks): ", class_figures(r)}));
  // Left out for half waves in a full-wave file, where the warning from tape_notes() already
  // speaks of them.
  if (r.half_waves && !r.half_waves_in_full_wave_file) lines.push_back(pairing_line(r));
  for (std::string& note : tape_notes(r))
    lines.push_back(std::move(note));
  // Both copies get a line even when one is absent, so each block takes at least three. The hint
  // comes only for blocks that do not load and covers the stretch from the first pilot to the end
  // of the last copy.
  for (const RomBlock& b : r.blocks) {
    lines.push_back(block_line(r, b));
    lines.push_back(copy_line(r, b, false));
    lines.push_back(copy_line(r, b, true));
    if (hint && !b.loads) {
      auto [start, end] = block_span(b);
      lines.push_back(cat({"  ", hint(start, end)}));
    }
  }
  for (const UnknownStretch& u : r.unknown)
    lines.push_back(stretch_line(r, u));
  if (r.stray_waves > 0)
    lines.push_back(cat({plural(r.stray_waves, "stray wave", "stray waves"), " in short bursts"}));
  for (std::string& line : file_lines(r, hint))
    lines.push_back(std::move(line));
  // Depends on ROM blocks alone, so it can appear below the lines of turbo blocks that were found.
  if (r.blocks.empty()) lines.push_back(kNothingFound);
  lines.push_back(summary_line(r));
  return lines;
}

}  // namespace dubrec
