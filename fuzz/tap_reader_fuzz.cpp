// The TAP reader on arbitrary bytes: no crash, and a file it accepts is one whose pulses
// account for its data length. Every file it accepts then goes through the tape check (ROM
// blocks and turbo blocks) and its reports, as dubrec-check would take it: no crash, and
// findings that fit the pulses. Its picture is drawn too, whole and a stretch of it, with
// some of its pulses as uncertain: a mark for every wave, every pixel a colour of the
// palette.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "check/json_writer.h"
#include "check/report_json.h"
#include "check/report_text.h"
#include "check/tape_check.h"
#include "display/tape_picture.h"
#include "flow/check_picture.h"
#include "fuzz_check.h"
#include "tap/tap_reader.h"

namespace {

using dubrec::kTapRecordFullCycles;
using dubrec::kTapV0ZeroCycles;

constexpr uint64_t kMaxByteCycles = 255 * 8;
constexpr uint64_t kRecordSize = 4;

bool byte_form(uint64_t cycles) {
  return cycles >= 8 && cycles <= kMaxByteCycles && cycles % 8 == 0;
}

// The fewest and the most data bytes that can stand for one pulse of a version 1 or 2 file.
struct Span {
  uint64_t least, most;
};
Span data_bytes(uint64_t cycles, uint8_t version) {
  uint64_t records = 1;
  uint64_t fewest_records = 1;
  if (version == 1) {
    // Full records continued by one that is not full; a full one may also end the data.
    records = cycles / kTapRecordFullCycles + 1;
    fewest_records =
        cycles > 0 && cycles % kTapRecordFullCycles == 0 ? cycles / kTapRecordFullCycles : records;
  }
  Span s{fewest_records * kRecordSize, records * kRecordSize};
  if (byte_form(cycles)) s.least = 1;
  return s;
}

void check_version0(const dubrec::TapFile& tap) {
  uint64_t bytes = 0;
  for (uint64_t p : tap.pulses) {
    if (byte_form(p)) {
      ++bytes;
    } else {
      FUZZ_CHECK(p > 0 && p % kTapV0ZeroCycles == 0, "v0 pulse of %llu cycles",
                 (unsigned long long)p);
      bytes += p / kTapV0ZeroCycles;
    }
  }
  FUZZ_CHECK(bytes == tap.read_data_bytes, "v0 pulses stand for %llu bytes, not %llu",
             (unsigned long long)bytes, (unsigned long long)tap.read_data_bytes);
}

void check_records(const dubrec::TapFile& tap) {
  uint64_t least = 0, most = 0;
  for (uint64_t p : tap.pulses) {
    if (tap.header.version == 2)
      FUZZ_CHECK(p <= kTapRecordFullCycles, "v2 phase of %llu cycles", (unsigned long long)p);
    Span s = data_bytes(p, tap.header.version);
    least += s.least;
    most += s.most;
  }
  FUZZ_CHECK(least <= tap.read_data_bytes && tap.read_data_bytes <= most,
             "pulses stand for %llu to %llu bytes, not %llu", (unsigned long long)least,
             (unsigned long long)most, (unsigned long long)tap.read_data_bytes);
}

// Turbo blocks lie within the tape, in its order, each after the one before, and under a
// file that is there.
void check_turbo(const dubrec::TapeReport& r, uint64_t total) {
  size_t last_end = 0;
  for (const dubrec::TurboBlock& b : r.turbo) {
    FUZZ_CHECK(b.pilot_wave <= b.first_wave && b.first_wave <= b.end_wave && b.end_wave <= r.waves,
               "turbo block waves %zu %zu %zu of %zu", b.pilot_wave, b.first_wave, b.end_wave,
               r.waves);
    FUZZ_CHECK(
        b.pilot_cycles <= b.start_cycles && b.start_cycles <= b.end_cycles && b.end_cycles <= total,
        "turbo block cycles %llu %llu %llu", (unsigned long long)b.pilot_cycles,
        (unsigned long long)b.start_cycles, (unsigned long long)b.end_cycles);
    FUZZ_CHECK(b.pilot_wave >= last_end, "turbo block at wave %zu before the last's end %zu",
               b.pilot_wave, last_end);
    FUZZ_CHECK(!b.file || *b.file < r.files.size(), "turbo block under file %zu of %zu", *b.file,
               r.files.size());
    FUZZ_CHECK(!b.good() || b.checksum == dubrec::ChecksumState::good, "good without checksum");
    last_end = b.end_wave;
  }
}

void check_picture(const dubrec::TapeReport& r, const dubrec::TapFile& tap, uint64_t total) {
  std::vector<size_t> uncertain;
  for (size_t i = 0; i < tap.pulses.size(); i += 97)
    uncertain.push_back(i);
  dubrec::CheckedPicture picture;
  dubrec::picture_of_check(r, tap.pulses, uncertain, picture);
  FUZZ_CHECK(picture.marks.size() == picture.waves.size() && picture.waves.size() == r.waves,
             "%zu marks, %zu waves, %zu in the report", picture.marks.size(), picture.waves.size(),
             r.waves);
  for (uint8_t m : picture.marks)
    FUZZ_CHECK(m < dubrec::kPulseMarks, "mark %u", unsigned(m));
  // Small, so that the fuzzer stays fast; a stretch from a third to two thirds of the tape.
  picture.data.width = 400;
  picture.data.height = 240;
  for (int stretch = 0; stretch < 2; ++stretch) {
    picture.data.from_cycles = stretch ? total / 3 : 0;
    picture.data.to_cycles = stretch ? total / 3 * 2 : 0;
    dubrec::TapePicture drawn = dubrec::draw_tape_picture(picture.data);
    const dubrec::IndexedImage& im = drawn.image;
    FUZZ_CHECK(im.width == 400 && im.height >= 240 &&
                   im.pixels.size() == size_t(im.width) * size_t(im.height),
               "picture %dx%d of %zu pixels", im.width, im.height, im.pixels.size());
    for (uint8_t p : im.pixels)
      FUZZ_CHECK(p < im.palette.size(), "pixel %u of a palette of %zu", unsigned(p),
                 im.palette.size());
  }
}

void check_report(const dubrec::TapFile& tap) {
  const dubrec::TapHeader& h = tap.header;
  dubrec::TapeReport r = dubrec::check_tape({tap.pulses, h.clock_hz, h.platform, tap.half_wave()});
  uint64_t total = 0;
  for (uint64_t p : tap.pulses)
    total += p;
  FUZZ_CHECK(r.total_cycles == total, "tape of %llu cycles, pulses of %llu",
             (unsigned long long)r.total_cycles, (unsigned long long)total);
  FUZZ_CHECK(r.waves <= tap.pulses.size(), "%zu waves from %zu pulses", r.waves, tap.pulses.size());
  for (const dubrec::RomBlock& b : r.blocks)
    for (const std::optional<dubrec::RomCopy>* c : {&b.first, &b.repeat}) {
      if (!*c) continue;
      FUZZ_CHECK((*c)->start_cycles <= (*c)->end_cycles && (*c)->end_cycles <= total,
                 "copy from %llu to %llu", (unsigned long long)(*c)->start_cycles,
                 (unsigned long long)(*c)->end_cycles);
      FUZZ_CHECK((*c)->end_wave <= r.waves, "copy ends at wave %zu of %zu", (*c)->end_wave,
                 r.waves);
    }
  for (const dubrec::UnknownStretch& u : r.unknown)
    FUZZ_CHECK(u.start_cycles <= u.end_cycles && u.end_cycles <= total, "stretch %llu-%llu",
               (unsigned long long)u.start_cycles, (unsigned long long)u.end_cycles);
  check_turbo(r, total);
  for (const std::string& part : dubrec::summary_parts(r))
    FUZZ_CHECK(part.size() <= dubrec::kSummaryWidth, "summary part '%s'", part.c_str());
  FUZZ_CHECK(
      (r.verdict() == dubrec::TapeVerdict::nothing_found) == (r.blocks.empty() && r.turbo.empty()),
      "verdict %d with %zu blocks, %zu turbo blocks", int(r.verdict()), r.blocks.size(),
      r.turbo.size());
  // Another machine's rules are taken only for blocks the header's rules did not find.
  FUZZ_CHECK(!r.platform_from_pulses() || !r.blocks.empty(), "platform from pulses, no blocks");
  size_t lines = dubrec::full_report(r).size() + dubrec::short_report(r).size();
  dubrec::JsonWriter json;
  json.begin_object();
  dubrec::write_report_members(json, r);
  json.end_object();
  FUZZ_CHECK(lines > 0 && json.str().back() == '}', "reports");
  check_picture(r, tap, total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  dubrec::TapReadResult r = dubrec::parse_tap(bytes, "fuzz.tap");
  if (!r.tap) {
    FUZZ_CHECK(r.error.rfind("fuzz.tap: ", 0) == 0, "error without the name: %s", r.error.c_str());
    // Cut inside a pulse: the pulses before it are checked like any.
    if (r.partial) check_report(*r.partial);
    return 0;
  }
  const dubrec::TapFile& tap = *r.tap;
  FUZZ_CHECK(r.error.empty(), "error on success: %s", r.error.c_str());
  // What is there is read: all of the data, but for a piece of a long-pulse record (its zero
  // byte and at most two more) that the file's end cuts behind the declared data.
  FUZZ_CHECK(size >= 20 && tap.file_data_bytes == size - 20, "file data %llu of %zu bytes",
             (unsigned long long)tap.file_data_bytes, size);
  uint64_t declared = std::min<uint64_t>(tap.header.data_length, tap.file_data_bytes);
  FUZZ_CHECK(tap.read_data_bytes >= declared && tap.read_data_bytes <= tap.file_data_bytes &&
                 tap.read_data_bytes + 3 >= tap.file_data_bytes,
             "read %llu of %llu bytes, %u declared", (unsigned long long)tap.read_data_bytes,
             (unsigned long long)tap.file_data_bytes, tap.header.data_length);
  FUZZ_CHECK(tap.header.version <= 2 && tap.header.platform <= 2 && tap.header.video <= 1,
             "header %u/%u/%u", tap.header.version, tap.header.platform, tap.header.video);
  FUZZ_CHECK(tap.header.clock_hz == dubrec::kTapClockHz[tap.header.platform][tap.header.video],
             "clock %u", tap.header.clock_hz);
  FUZZ_CHECK(tap.pulses.size() <= tap.read_data_bytes, "%zu pulses from %llu bytes",
             tap.pulses.size(), (unsigned long long)tap.read_data_bytes);
  if (tap.header.version == 0)
    check_version0(tap);
  else
    check_records(tap);
  check_report(tap);
  return 0;
}
