// picture_of_check: the report of the check as marks, bars, labels and levels.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "check/class_table.h"
#include "check/half_waves.h"
#include "check/report_text.h"
#include "check/turbo/format.h"
#include "display/font.h"
#include "flow/check_picture.h"

namespace dubrec {
namespace {

// A ROM byte is a marker and nine bits, two waves each; a copy starts with the countdown.
constexpr size_t kWavesPerByte = 20;
constexpr size_t kCountdownBytes = 9;
// Where only the time of a turbo block's first read error is known: the byte there.
constexpr uint64_t kTurboFaultWaves = 8;
constexpr uint64_t kPauseCycles = uint64_t(ClassTable::kUnits) * 8;

uint8_t as_byte(PulseMark m) {
  return uint8_t(m);
}

struct MarkSpan {
  uint64_t start, end;  // cycles
  PulseMark mark;
};

// Each wave takes the highest mark of the spans it overlaps. One walk over the waves, with
// the spans sorted by their start; the spans open at a time are few.
void mark_by_spans(std::span<const uint64_t> waves, std::vector<MarkSpan> spans,
                   std::vector<uint8_t>& marks) {
  std::sort(spans.begin(), spans.end(),
            [](const MarkSpan& a, const MarkSpan& b) { return a.start < b.start; });
  std::vector<MarkSpan> open;
  size_t next = 0;
  uint64_t t = 0, first_open_end = UINT64_MAX;
  uint8_t mark = 0;
  for (size_t i = 0; i < waves.size(); ++i) {
    uint64_t end = t + std::max<uint64_t>(waves[i], 1);
    bool opens = next < spans.size() && spans[next].start < end;
    if (opens || t >= first_open_end) {
      while (next < spans.size() && spans[next].start < end)
        open.push_back(spans[next++]);
      std::erase_if(open, [t](const MarkSpan& s) { return s.end <= t; });
      mark = 0;
      first_open_end = UINT64_MAX;
      for (const MarkSpan& s : open) {
        mark = std::max(mark, as_byte(s.mark));
        first_open_end = std::min(first_open_end, s.end);
      }
    }
    marks[i] = std::max(marks[i], mark);
    t += waves[i];
  }
}

void raise(std::vector<uint8_t>& marks, size_t from, size_t count, PulseMark m) {
  for (size_t i = from; i < std::min(marks.size(), from + count); ++i)
    marks[i] = std::max(marks[i], as_byte(m));
}

// Where a copy that does not read went wrong: its waves of no class (by the classes the
// copy's own pilot gives), and the bytes that did not read, at the place they would have.
void mark_copy_faults(const RomCopy& c, const RomFormatRules& rules,
                      std::span<const uint64_t> waves, std::vector<uint8_t>& marks) {
  ClassLimits l = limits_of(centres_for_short(rules, c.pilot_short_cycles));
  for (size_t i = c.first_wave; i < std::min(c.end_wave, waves.size()); ++i)
    if (double(waves[i]) < l.low || double(waves[i]) >= l.high)
      raise(marks, i, 1, PulseMark::fault);
  for (uint32_t pos : c.bad_positions)
    raise(marks, c.first_wave + (kCountdownBytes + pos) * kWavesPerByte, kWavesPerByte,
          PulseMark::fault);
}

const char* verdict_word(bool good) {
  return good ? "ok" : "BAD";
}

std::string name_of_header(const RomBlock& b) {
  if (b.payload.size() < 5 + kFileNameSize) return "";
  return display_name(std::span<const uint8_t>(b.payload).subspan(5, kFileNameSize));
}

// Strings are put together by appending: GCC 12 warns wrongly about the temporaries of
// operator+ here.
std::string quoted(const std::string& name) {
  std::string s = "\"";
  s += name;
  s += '"';
  return s;
}

PictureLabel rom_label(const RomBlock& b, bool header, const std::string& name, uint32_t clock_hz,
                       uint64_t start, uint64_t end) {
  std::string text, key;
  if (header) {
    text = quoted(name);
    key = "header ";
    key += quoted(name);
  } else {
    text = name.empty() ? std::string("data") : quoted(name);
    if (!name.empty()) text += " data";
    key = "data";
    if (!name.empty()) key += " of " + quoted(name);
  }
  text += ' ';
  text += verdict_word(b.loads);
  key += " at ";
  key += tape_time(b.any_copy().start_cycles, clock_hz);
  key += b.loads ? ", loads" : ", does not load";
  return {start, end, b.loads ? PulseMark::good : PulseMark::bad, text, key};
}

void add_rom_blocks(const TapeReport& r, std::vector<MarkSpan>& marks, TapePictureData& d) {
  // A data block takes the name of the file it belongs to.
  std::vector<std::string> names(r.blocks.size());
  for (const RomFileEntry& f : r.files)
    for (size_t b : f.data)
      if (f.header) names[b] = display_name(f.name);
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    const RomBlock& b = r.blocks[i];
    uint64_t start = UINT64_MAX, end = 0;
    for (const std::optional<RomCopy>* c : {&b.first, &b.repeat}) {
      if (!*c) continue;
      PulseMark m = (*c)->good() ? PulseMark::good : PulseMark::bad;
      marks.push_back({(*c)->pilot_cycles, (*c)->end_cycles, m});
      d.spans.push_back({(*c)->pilot_cycles, (*c)->end_cycles, m});
      if (!(*c)->good() && (*c)->bad_bytes > 0)
        marks.push_back({(*c)->first_error_cycles, (*c)->first_error_cycles + 1, PulseMark::fault});
      start = std::min(start, (*c)->pilot_cycles);
      end = std::max(end, (*c)->end_cycles);
    }
    bool header = b.kind == BlockKind::header;
    std::string name = header ? name_of_header(b) : names[i];
    d.labels.push_back(rom_label(b, header, name, r.clock_hz, start, end));
  }
}
void add_turbo_blocks(const TapeReport& r, std::vector<MarkSpan>& marks, TapePictureData& d) {
  for (const TurboBlock& b : r.turbo) {
    PulseMark m = b.bad() ? PulseMark::bad : PulseMark::good;
    marks.push_back({b.pilot_cycles, b.end_cycles, m});
    if (b.read_errors > 0) {
      // The byte that broke: as many waves as a byte has bits, at the mean length of the
      // block's pulses.
      uint64_t waves =
          std::max<uint64_t>(b.end_wave > b.pilot_wave ? b.end_wave - b.pilot_wave : 1, 1);
      uint64_t mean = std::max<uint64_t>((b.end_cycles - b.pilot_cycles) / waves, 1);
      marks.push_back(
          {b.first_error_cycles, b.first_error_cycles + kTurboFaultWaves * mean, PulseMark::fault});
    }
    d.spans.push_back({b.pilot_cycles, b.end_cycles, m});
    std::string text = b.format->name;
    if (!b.name.empty()) text += " \"" + display_name(b.name) + "\"";
    const char* word = b.bad() ? "BAD" : b.good() ? "ok" : "?";
    d.labels.push_back({b.pilot_cycles, b.end_cycles, m, text + " " + word, turbo_line(r, b)});
  }
}

void add_unknown(const TapeReport& r, std::vector<MarkSpan>& marks, TapePictureData& d) {
  for (const UnknownStretch& u : r.unknown) {
    marks.push_back({u.start_cycles, u.end_cycles, PulseMark::unknown});
    d.spans.push_back({u.start_cycles, u.end_cycles, PulseMark::unknown});
    d.labels.push_back({u.start_cycles, u.end_cycles, PulseMark::unknown, "Unknown", ""});
  }
}

std::string hex_units(double cycles) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%02X", unsigned(std::lround(cycles / 8)));
  return buf;
}

// The classes as the report's "Classes" line gives them, one a line, and the limits drawn
// around them.
void add_classes(const TapeReport& r, TapePictureData& d) {
  static const char* const names[3] = {"short ", "medium", "long  "};
  static const char letters[3] = {'S', 'M', 'L'};
  d.notes.push_back(r.classes_from_blocks ? "Classes:" : "Classes (no blocks):");
  bool all = true;
  for (size_t c = 0; c < 3; ++c) {
    const ClassFigure& f = r.classes[c];
    if (f.count == 0) {
      d.notes.push_back(std::string(names[c]) + " none");
      all = false;
      continue;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %.1f%c%.1f units", names[c],
                  hex_units(f.centre_cycles).c_str(), f.centre_cycles / 8, kPlusMinusChar,
                  f.spread_cycles / 8);
    d.notes.push_back(buf);
    d.levels.push_back({f.centre_cycles / 8, false,
                        std::string{letters[c], ' '}.append(hex_units(f.centre_cycles))});
  }
  if (!all) return;
  ClassLimits l = limits_of(
      {r.classes[0].centre_cycles, r.classes[1].centre_cycles, r.classes[2].centre_cycles});
  std::string limits = "limits";
  for (double v : {l.low, l.short_medium, l.medium_long, l.high}) {
    d.levels.push_back({v / 8, true, ""});
    limits += ' ';
    limits += hex_units(v);
  }
  d.notes.push_back(limits);
  d.top_units = std::max(r.classes[2].centre_cycles / 8 * 1.25, l.high / 8 + 6);
}

}  // namespace

void picture_of_check(const TapeReport& r, std::span<const uint64_t> pulses,
                      std::span<const size_t> uncertain, CheckedPicture& out) {
  out.waves = r.half_waves ? join_half_waves(pulses, r.pairing)
                           : std::vector<uint64_t>(pulses.begin(), pulses.end());
  out.marks.assign(out.waves.size(), as_byte(PulseMark::other));
  TapePictureData& d = out.data;
  d = TapePictureData{};
  d.clock_hz = r.clock_hz;
  std::vector<MarkSpan> spans;
  add_rom_blocks(r, spans, d);
  add_turbo_blocks(r, spans, d);
  add_unknown(r, spans, d);
  mark_by_spans(out.waves, spans, out.marks);
  for (const RomBlock& b : r.blocks)
    for (const std::optional<RomCopy>* c : {&b.first, &b.repeat})
      if (*c && !(*c)->good()) mark_copy_faults(**c, *r.rules, out.waves, out.marks);
  for (size_t i = 0; i < out.waves.size(); ++i)
    if (out.waves[i] >= kPauseCycles)
      out.marks[i] = std::max(out.marks[i], as_byte(PulseMark::pause));
  for (size_t p : uncertain) {
    // The wave a pulse of the file is part of: halves were joined in pairs, from the first
    // or (pairing 1) from the second.
    size_t w = !r.half_waves ? p : r.pairing == 0 ? p / 2 : (p + 1) / 2;
    if (w < out.marks.size()) out.marks[w] = as_byte(PulseMark::uncertain);
  }
  auto by_start = [](const auto& a, const auto& b) { return a.start_cycles < b.start_cycles; };
  std::stable_sort(d.spans.begin(), d.spans.end(), by_start);
  std::stable_sort(d.labels.begin(), d.labels.end(), by_start);
  add_classes(r, d);
  if (!uncertain.empty())
    d.notes.push_back(std::to_string(uncertain.size()) + " pulses on the -u list");
  d.pulses = out.waves;
  d.marks = out.marks;
}

}  // namespace dubrec
