/*
 * Turns a finished tape report into the members of a JSON object that the caller has opened and
 * will close. Control runs top-down: write_report_members puts down the facts about the tape, then
 * hands each record to a helper that opens, fills and closes an object of its own. All share one
 * JsonWriter, which places commas by its own state, so a key must be followed by one value and
 * each begin by its end. Records refer to one another by array index, so the arrays must keep the
 * report's order.
 */
#include "check/report_json.h"

#include "check/report_text.h"
#include "check/turbo/format.h"

namespace dubrec {
namespace {

// Indexed by class number, in step with r.classes.
constexpr const char* kClassKeys[3] = {"short", "medium", "long"};

double seconds(const TapeReport& r, uint64_t cycles) {
  return seconds_at(cycles, r.clock_hz);
}

void write_classes(JsonWriter& j, const TapeReport& r) {
  // Microseconds per cycle. With a clock of 0 the factor is 0, so the lengths come out as 0.0; a
  // division by zero would give infinity, which the writer turns into null.
  double us = r.clock_hz ? 1e6 / r.clock_hz : 0;
  j.key("classes").begin_object();
  j.key("from_blocks").value(r.classes_from_blocks);
  for (int c = 0; c < 3; ++c) {
    const ClassFigure& f = r.classes[size_t(c)];
    j.key(kClassKeys[c]).begin_object();
    j.key("count").value(f.count);
    // Eight cycles make one TAP unit: a centre of 380 cycles is written as 47.50, and at 1,000,000
    // Hz as 380.0 microseconds.
    j.key("centre_units").value(f.centre_cycles / 8, 2);
    j.key("spread_units").value(f.spread_cycles / 8, 2);
    j.key("centre_us").value(f.centre_cycles * us, 1);
    j.key("spread_us").value(f.spread_cycles * us, 1);
    j.end_object();
  }
  j.end_object();
}

// With no default case, a compiler that warns about unhandled enumerators points here when one is
// added. The return below the switch serves none.
const char* copy_end(CopyEnd e) {
  switch (e) {
    case CopyEnd::end_mark:
      return "end_mark";
    case CopyEnd::marker:
      return "marker";
    case CopyEnd::none:
      break;
  }
  return "none";
}

// An absent copy becomes null, so the block's "first" and "repeat" keys always have a value.
void write_copy(JsonWriter& j, const TapeReport& r, const std::optional<RomCopy>& c) {
  if (!c) {
    j.null();
    return;
  }
  j.begin_object();
  j.key("seconds").value(seconds(r, c->start_cycles), 3);
  j.key("end_seconds").value(seconds(r, c->end_cycles), 3);
  j.key("pilot_waves").value(uint64_t(c->pilot_waves));
  j.key("size").value(uint64_t(c->payload.size()));
  j.key("good").value(c->good());
  j.key("checksum_ok").value(c->checksum_ok);
  // True for an end mark alone; a copy that ends in a byte marker gives false here and "marker"
  // under the next key.
  j.key("end_mark").value(c->end == CopyEnd::end_mark);
  j.key("end").value(copy_end(c->end));
  j.key("complete").value(c->complete);
  j.key("countdown_ok").value(c->countdown_ok);
  j.key("bad_bytes").value(uint64_t(c->bad_bytes));
  j.key("read_errors").value(uint64_t(c->read_errors));
  // The key goes out first and either branch supplies its value. The time counts only when there
  // are bad bytes; a 0 in its place would read as an error at the very start of the tape.
  j.key("first_error_seconds");
  if (c->bad_bytes > 0)
    j.value(seconds(r, c->first_error_cycles), 3);
  else
    j.null();
  j.end_object();
}

const char* block_kind(BlockKind k) {
  switch (k) {
    case BlockKind::header:
      return "header";
    case BlockKind::seq_data:
      return "seq_data";
    case BlockKind::data:
      break;
  }
  return "data";
}

// Two lower-case digits a byte with nothing between them: $41 $0A gives "410a". An empty span
// gives an empty string.
std::string hex_of(std::span<const uint8_t> bytes) {
  std::string hex;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

// Writes into whatever object is open, so that a header block and a file entry describe a header
// with the same keys. The hex form keeps what display_name drops or rewrites, such as trailing
// spaces.
void write_header_fields(JsonWriter& j, uint8_t type, const std::array<uint8_t, 16>& name,
                         uint16_t start, uint16_t end) {
  j.key("type").value(unsigned(type));
  j.key("name").value(display_name(name));
  j.key("name_petscii_hex").value(hex_of(name));
  j.key("start").value(unsigned(start));
  j.key("end").value(unsigned(end));
}

void write_block(JsonWriter& j, const TapeReport& r, const RomBlock& b) {
  j.begin_object();
  j.key("kind").value(block_kind(b.kind));
  j.key("seconds").value(seconds(r, b.any_copy().start_cycles), 3);
  j.key("size").value(uint64_t(b.payload.size()));
  j.key("loads").value(b.loads);
  j.key("repeat_agrees").value(b.repeat_agrees);
  j.key("differing_bytes").value(uint64_t(b.differing_bytes));
  // The payload holds the type in byte 0, the start in 1-2, the end in 3-4, both low byte first,
  // and the name in 5-20. It must therefore have at least 21 bytes. Bytes $01 $10 for the start
  // give $1001, written as 4097.
  if (b.kind == BlockKind::header) {
    const std::vector<uint8_t>& p = b.payload;
    std::array<uint8_t, 16> name{};
    std::copy(p.begin() + 5, p.begin() + 21, name.begin());
    j.key("header").begin_object();
    write_header_fields(j, p[0], name, uint16_t(p[1] | p[2] << 8), uint16_t(p[3] | p[4] << 8));
    j.end_object();
  }
  j.key("first");
  write_copy(j, r, b.first);
  j.key("repeat");
  write_copy(j, r, b.repeat);
  j.end_object();
}

const char* file_kind(RomFileEntry::Kind k) {
  switch (k) {
    case RomFileEntry::Kind::seq:
      return "seq";
    case RomFileEntry::Kind::end_of_tape:
      return "end_of_tape";
    case RomFileEntry::Kind::headerless:
      return "headerless_data";
    case RomFileEntry::Kind::program:
      break;
  }
  return "program";
}

void write_file(JsonWriter& j, const RomFileEntry& f) {
  j.begin_object();
  j.key("kind").value(file_kind(f.kind));
  // Without a header these keys are left out altogether, while header_block below is still
  // written, as null.
  if (f.header) write_header_fields(j, f.type, f.name, f.start, f.end);
  j.key("header_block");
  if (f.header)
    j.value(uint64_t(*f.header));
  else
    j.null();
  // Indexes into the "blocks" array, as header_block is. Index 0 is a real block, which is why
  // absence is null and not 0.
  j.key("data_blocks").begin_array();
  for (size_t d : f.data)
    j.value(uint64_t(d));
  j.end_array();
  j.key("data_size_ok").value(f.data_size_ok);
  j.key("short_block").value(f.short_block);
  j.key("good").value(f.good);
  j.end_object();
}

void write_unknown(JsonWriter& j, const TapeReport& r, const UnknownStretch& u) {
  j.begin_object();
  j.key("seconds").value(seconds(r, u.start_cycles), 3);
  j.key("end_seconds").value(seconds(r, u.end_cycles), 3);
  j.key("waves").value(uint64_t(u.waves));
  j.key("peaks").begin_array();
  for (const HistogramPeak& p : u.peaks) {
    j.begin_object();
    j.key("units").value(p.units, 1);
    // A fraction, not a percentage: 0.253 stands for 25.3 %.
    j.key("share").value(p.share, 3);
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

const char* checksum_name(ChecksumState c) {
  switch (c) {
    case ChecksumState::good:
      return "good";
    case ChecksumState::wrong:
      return "wrong";
    case ChecksumState::none:
      break;
  }
  return "none";
}

// Tests whether there is a value, not whether it is zero, so address 0 or file 0 is written as 0.
// The cast selects the uint64_t overload for each T; size_t can be a distinct type, for which the
// call would be ambiguous.
template <typename T>
void optional_value(JsonWriter& j, const std::optional<T>& v) {
  if (v)
    j.value(uint64_t(*v));
  else
    j.null();
}

void write_turbo(JsonWriter& j, const TapeReport& r, const TurboBlock& b) {
  j.begin_object();
  j.key("format").value(b.format->name);
  j.key("kind").value(b.kind);
  j.key("name");
  if (b.name.empty())
    j.null();
  else
    j.value(display_name(b.name));
  j.key("name_petscii_hex").value(hex_of(b.name));
  j.key("number");
  optional_value(j, b.number);
  j.key("start");
  optional_value(j, b.start);
  j.key("end");
  optional_value(j, b.end);
  j.key("size").value(uint64_t(b.size));
  // The count kept in `units` goes out as "pages", the word the text report uses too.
  j.key("pages").value(uint64_t(b.units));
  j.key("checksum").value(checksum_name(b.checksum));
  j.key("read_errors").value(uint64_t(b.read_errors));
  j.key("first_error_seconds");
  if (b.read_errors > 0)
    j.value(seconds(r, b.first_error_cycles), 3);
  else
    j.null();
  j.key("cut_off").value(b.cut_off);
  // The pointer is null when there is nothing to tell, and must not reach value(), which would
  // build a string_view from it.
  j.key("problem");
  if (b.problem)
    j.value(b.problem);
  else
    j.null();
  j.key("speed").value(b.speed, 3);
  j.key("pilot_seconds").value(seconds(r, b.pilot_cycles), 3);
  j.key("seconds").value(seconds(r, b.start_cycles), 3);
  j.key("end_seconds").value(seconds(r, b.end_cycles), 3);
  // Index into the "files" array of the ROM file this block is listed under; null for blocks
  // before any file.
  j.key("file");
  optional_value(j, b.file);
  // Not opposites: a block can be neither good nor bad, and the summary counts such a block as
  // having no checksum.
  j.key("good").value(b.good());
  j.key("bad").value(b.bad());
  j.end_object();
}

const char* verdict_name(TapeVerdict v) {
  switch (v) {
    case TapeVerdict::nothing_found:
      return "nothing_found";
    case TapeVerdict::fails:
      return "fails";
    case TapeVerdict::loads:
      break;
  }
  return "loads";
}

}  // namespace

void write_report_members(JsonWriter& j, const TapeReport& r) {
  j.key("format").value(r.rules->machine);
  j.key("platform_from_pulses").value(r.platform_from_pulses());
  j.key("half_waves").value(r.half_waves);
  j.key("half_waves_in_full_wave_file").value(r.half_waves_in_full_wave_file);
  // Pairing means something only for half waves, so full-wave tapes get null.
  j.key("half_wave_pairing");
  if (r.half_waves)
    j.value(r.pairing == 0 ? "first" : "second");
  else
    j.null();
  j.key("half_waves_out_of_step").value(r.pairing_fault());
  j.key("waves").value(uint64_t(r.waves));
  j.key("seconds").value(seconds(r, r.total_cycles), 3);
  write_classes(j, r);
  j.key("blocks").begin_array();
  for (const RomBlock& b : r.blocks)
    write_block(j, r, b);
  j.end_array();
  j.key("files").begin_array();
  for (const RomFileEntry& f : r.files)
    write_file(j, f);
  j.end_array();
  j.key("turbo").begin_array();
  for (const TurboBlock& b : r.turbo)
    write_turbo(j, r, b);
  j.end_array();
  j.key("unknown").begin_array();
  for (const UnknownStretch& u : r.unknown)
    write_unknown(j, r, u);
  j.end_array();
  j.key("stray_waves").value(uint64_t(r.stray_waves));
  // How much of the tape no check looked into.
  j.key("unknown_seconds").value(seconds(r, r.unknown_cycles()), 3);
  // A fraction of the tape, like the peaks' shares. "unchecked" turns true with a single unknown
  // stretch, however small its share; stray waves do not set it.
  j.key("unknown_share").value(r.unknown_share(), 4);
  j.key("unchecked").value(!r.unknown.empty());
  j.key("summary").value(summary_line(r));
  // The same parts that summary_line joins into "summary", for callers that want to lay them out
  // themselves.
  j.key("summary_parts").begin_array();
  for (const std::string& p : summary_parts(r))
    j.value(p);
  j.end_array();
  j.key("verdict").value(verdict_name(r.verdict()));
  // False both for a tape that fails and for one where nothing was found; "verdict" tells the two
  // apart.
  j.key("good").value(r.verdict() == TapeVerdict::loads);
}

}  // namespace dubrec
