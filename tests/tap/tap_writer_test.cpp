/*
 * Checks, byte for byte, the tape files that the writer produces for versions 0, 1 and 2. Tests
 * reach the writer by two helpers: write_run takes raw capture bytes through conversion and
 * write_tap_file, while write_with drives a TapWriter directly with chosen pulses. Both write a
 * real file in a temporary directory and read it back. Small cases compare it with literal hex,
 * and large ones with a plain second encoder, reference_encoding. The splitting of long cycle
 * counts into records is also tested alone, without a file.
 */
#include "tap/tap_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "support/hex_dump.h"
#include "support/process.h"
#include "tap/convert.h"
#include "tap/long_pulse.h"
#include "tap/synth_capture.h"
#include "tap/tap_files.h"

namespace dubrec {
namespace {

using test::entry_bytes;
using test::from_hex;
using test::hex_dump;
using test::length_field;
using test::pulse_count_of;
using test::read_file;
using test::SettingsGuard;
using test::TempDir;

// Passed as the frequency in each run that starts from a capture, so the expected data bytes below
// hold for this value only.
constexpr uint32_t kC64Pal = 123156;
// The largest count that fits the three count bytes of a record. One cycle more forces a further
// record.
constexpr int64_t F = 0xFFFFFF;

// Test names and messages with a number. (GCC 12 at -O3 warns falsely on "literal" + string.)
std::string with_number(const char* text, int64_t n) {
  // Room for 63 characters and the terminator. A 64-bit number takes at most 20, so the text may
  // have 43 before snprintf cuts the result short.
  char cell[64];
  std::snprintf(cell, sizeof cell, "%s%lld", text, (long long)n);
  return cell;
}

// For long byte strings: the sizes, and the bytes around the first difference.
void expect_same_bytes(const std::string& actual, const std::string& expected) {
  // The index of the first difference never exceeds the shorter size. That keeps both substr calls
  // below in range, even when one string is just a prefix of the other or is empty.
  size_t n = std::min(actual.size(), expected.size());
  size_t i = 0;
  while (i < n && actual[i] == expected[i])
    ++i;
  if (i == n && actual.size() == expected.size()) return;
  // Starts 16 bytes before the difference, so the 48-byte dump shows what led up to it. A
  // difference at 100 is dumped from 84, one at 10 from 0.
  size_t from = i < 16 ? 0 : i - 16;
  ADD_FAILURE() << "sizes " << actual.size() << " (actual) and " << expected.size()
                << " (expected), first difference at " << i << "; from offset " << from
                << "\nexpected\n"
                << hex_dump(expected.substr(from, 48)) << "\nactual\n"
                << hex_dump(actual.substr(from, 48));
}

// The field counts the data after the 20-byte header, not the whole file. The size must be checked
// first because the subtraction is unsigned. ASSERT_GE leaves only this helper, so the calling
// test goes on to its own comparison.
void expect_length_field_matches(const std::string& file) {
  ASSERT_GE(file.size(), 21u) << hex_dump(file);
  EXPECT_EQ(length_field(file), file.size() - 20) << hex_dump(file.substr(0, 20));
}

// A whole run's output: write_tap_file on a real file with `tapvers` = version.
std::string write_run(const TempDir& dir, int32_t version, const std::vector<uint8_t>& capture,
                      uint32_t freq, int32_t platform = 0, int32_t video = 0) {
  SettingsGuard guard;
  // The version travels in this global, not as an argument of write_tap_file, so it has to be set
  // before the call.
  tapvers = version;
  std::string path = dir.file("out.tap");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(write_tap_file(out, capture.data(), pulse_count_of(capture), freq, platform, video));
  return read_file(path);
}

// A file from the writer's own calls, for encodings the conversion does not reach directly.
std::string write_with(const TempDir& dir, int32_t version, int32_t platform, int32_t video,
                       const std::function<void(TapWriter&)>& body) {
  std::string path = dir.file("out.tap");
  TapWriter writer(std::fopen(path.c_str(), "wb"), version);
  // The header has to go out before the body runs, since the tests take everything from offset 20
  // on as data. finish must then come before read_file, or the file could be read while output is
  // still pending.
  writer.write_header(platform, video);
  body(writer);
  EXPECT_TRUE(writer.finish());
  return read_file(path);
}

// --- whole files ---

struct WholeFileCase {
  int32_t version;
  const char* hex;
};

// GoogleTest finds this overload through the type's namespace and uses it in failure messages.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const WholeFileCase& c, std::ostream* os) {
  *os << "version " << c.version;
}

class WorkedExampleFile : public testing::TestWithParam<WholeFileCase> {};

TEST_P(WorkedExampleFile, HasTheseBytes) {
  TempDir dir;
  std::vector<uint8_t> capture =
      entry_bytes({0x8000, 0x7E2F, 0x7EFF, 0x7EFF, 0x7000, 0x6E2F, 0x6000});
  std::string file = write_run(dir, GetParam().version, capture, kC64Pal);
  std::string expected = from_hex(GetParam().hex);
  EXPECT_EQ(file, expected) << "expected\n" << hex_dump(expected) << "\nactual\n" << hex_dump(file);
  expect_length_field_matches(file);
}

// All versions share the pulse bytes 30 at both ends and differ in the gap between them. The count
// bytes 78 B2 01 are little-endian for 0x01B278 = 111224, which is 8 * 13903. Version 0 spends one
// zero byte per started 2500 of that 13903, so six, which makes 8 data bytes against 6.
INSTANTIATE_TEST_SUITE_P(
    Versions, WorkedExampleFile,
    testing::Values(WholeFileCase{0,
                                  "43 36 34 2D 54 41 50 45 2D 52 41 57 00 00 00 00 08 00 00 00"
                                  " 30 00 00 00 00 00 00 30"},
                    WholeFileCase{1,
                                  "43 36 34 2D 54 41 50 45 2D 52 41 57 01 00 00 00 06 00 00 00"
                                  " 30 00 78 B2 01 30"},
                    WholeFileCase{2,
                                  "43 36 34 2D 54 41 50 45 2D 52 41 57 02 00 00 00 06 00 00 00"
                                  " 30 00 78 B2 01 30"}),
    [](const testing::TestParamInfo<WholeFileCase>& info) {
      return with_number("V", info.param.version);
    });

// The smallest file the length check accepts: 20 header bytes and one data byte, with a length
// field of 1.
TEST(TapFile, SinglePulseByteGivesTwentyOneBytes) {
  TempDir dir;
  std::string file = write_run(dir, 1, entry_bytes({0x8000, 0x7E2F, 0x7000}), kC64Pal);
  std::string expected = from_hex("43 36 34 2D 54 41 50 45 2D 52 41 57 01 00 00 00 01 00 00 00 30");
  EXPECT_EQ(file, expected) << "expected\n" << hex_dump(expected) << "\nactual\n" << hex_dump(file);
}

struct HeaderCase {
  const char* name;
  int32_t platform, video, version;
  // Offset 12 holds the version, 13 the platform, 14 the video setting, and 15 stays zero.
  // Platforms 0 and 1 share one signature, while platform 2 has other bytes at offsets 1 and 2.
  const char* hex;  // bytes 0..15
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, HasSignatureAndSettings) {
  const HeaderCase& c = GetParam();
  TempDir dir;
  std::string file = write_run(dir, c.version, entry_bytes({0x8000, 0x7E2F, 0x7000}), kC64Pal,
                               c.platform, c.video);
  std::string expected = from_hex(c.hex);
  // Stops at 16 because the next four bytes are the length, which depends on the data and is
  // checked apart.
  EXPECT_EQ(file.substr(0, 16), expected) << "expected\n"
                                          << hex_dump(expected) << "\nactual\n"
                                          << hex_dump(file);
  expect_length_field_matches(file);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, Header,
    testing::Values(
        HeaderCase{"C16NtscV2", 2, 1, 2, "43 31 36 2D 54 41 50 45 2D 52 41 57 02 02 01 00"},
        HeaderCase{"Vic20PalV1", 1, 0, 1, "43 36 34 2D 54 41 50 45 2D 52 41 57 01 01 00 00"},
        HeaderCase{"C64NtscV0", 0, 1, 0, "43 36 34 2D 54 41 50 45 2D 52 41 57 00 00 01 00"},
        HeaderCase{"C16PalV1", 2, 0, 1, "43 31 36 2D 54 41 50 45 2D 52 41 57 01 02 00 00"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// --- long pulses ---

struct LongPulseCase {
  int64_t value;
  int32_t version;
  // A std::string, not a C string like the hex fields above, because the data contains zero bytes
  // that would end a C string early.
  std::string data;  // the bytes after the header
};

std::string zeros(size_t n) {
  return std::string(n, '\0');
}

void PrintTo(const LongPulseCase& c, std::ostream* os) {
  *os << "V " << c.value << ", version " << c.version;
}

class LongPulse : public testing::TestWithParam<LongPulseCase> {};

TEST_P(LongPulse, IsEncodedForTheVersion) {
  const LongPulseCase& c = GetParam();
  TempDir dir;
  // A pulse byte after it shows where the encoding ends (and keeps the file at >= 21 bytes).
  std::string file = write_with(dir, c.version, 0, 0, [&](TapWriter& w) {
    w.write_longpulse(c.value);
    w.write_pulse_byte(0x30);
  });
  std::string expected = c.data + "\x30";
  std::string data = file.substr(20);
  EXPECT_EQ(data, expected) << "V = " << c.value << ", version " << c.version << "\nexpected\n"
                            << hex_dump(expected) << "\nactual\n"
                            << hex_dump(data);
  expect_length_field_matches(file);
}

// Rows sit on the edges of the encodings. Version 0 goes from one zero byte to two between 2500
// and 2501. For the others a value V becomes V * 8 cycles: 2097151 gives 0xFFFFF8 and still fits
// one record, while 2097152 gives 0x1000000, one too many, and needs a second record in version 1
// and a third in version 2.
std::vector<LongPulseCase> long_pulse_table() {
  struct Row {
    int64_t value;
    std::string v0, v1, v2;
  };
  std::vector<Row> rows = {
      {256, zeros(1), from_hex("00 00 08 00"), from_hex("00 00 08 00")},
      {2500, zeros(1), from_hex("00 20 4E 00"), from_hex("00 20 4E 00")},
      {2501, zeros(2), from_hex("00 28 4E 00"), from_hex("00 28 4E 00")},
      {6764, zeros(3), from_hex("00 60 D3 00"), from_hex("00 60 D3 00")},
      {2097151, zeros(839), from_hex("00 F8 FF FF"), from_hex("00 F8 FF FF")},
      {2097152, zeros(839), from_hex("00 FF FF FF 00 01 00 00"),
       from_hex("00 FF FF FF 00 00 00 00 00 01 00 00")},
      {3000000, zeros(1200), from_hex("00 FF FF FF 00 01 36 6E"),
       from_hex("00 FF FF FF 00 00 1B 37 00 01 1B 37")},
  };
  std::vector<LongPulseCase> cases;
  for (const Row& r : rows) {
    cases.push_back({r.value, 0, r.v0});
    cases.push_back({r.value, 1, r.v1});
    cases.push_back({r.value, 2, r.v2});
  }
  cases.push_back({5000, 0, zeros(2)});
  cases.push_back({5001, 0, zeros(3)});
  // Versions without an encoding of long pulses write nothing for them.
  cases.push_back({6764, 3, ""});
  cases.push_back({6764, -1, ""});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, LongPulse, testing::ValuesIn(long_pulse_table()),
                         [](const testing::TestParamInfo<LongPulseCase>& info) {
                           // Test names allow no minus sign, so version -1 is spelled out, as in
                           // V6764_versionMinus1.
                           int32_t v = info.param.version;
                           return with_number("V", info.param.value) +
                                  with_number(v < 0 ? "_versionMinus" : "_version", v < 0 ? -v : v);
                         });

struct SplitCase {
  const char* name;
  // Already in cycles, eight times the value that write_longpulse takes. The records of each
  // expected list add up to this number.
  int64_t cycles;
  std::vector<int64_t> v1, v2;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordSplit : public testing::TestWithParam<SplitCase> {};

std::string describe(const std::vector<int64_t>& records) {
  std::string s;
  for (int64_t r : records)
    s += with_number(" ", r);
  return s;
}

TEST_P(RecordSplit, CutsCyclesIntoRecords) {
  const SplitCase& c = GetParam();
  std::vector<int64_t> v1, v2;
  for_each_v1_record(c.cycles, [&](int64_t r) { v1.push_back(r); });
  for_each_v2_record(c.cycles, [&](int64_t r) { v2.push_back(r); });
  EXPECT_EQ(v1, c.v1) << "T = " << c.cycles << ", v1:" << describe(v1);
  EXPECT_EQ(v2, c.v2) << "T = " << c.cycles << ", v2:" << describe(v2);
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, RecordSplit,
    testing::Values(SplitCase{"One", 1, {1}, {1}}, SplitCase{"Full", F, {F}, {F}},
                    SplitCase{"FullPlusOne", F + 1, {F, 1}, {F, 0, 1}},
                    SplitCase{"TwoFull", 2 * F, {F, F}, {F, 8388607, 8388608}},
                    SplitCase{"TwoFullPlusOne", 2 * F + 1, {F, F, 1}, {F, F, 1}},
                    SplitCase{"ThreeFull", 3 * F, {F, F, F}, {F, F, F}},
                    SplitCase{"ThreeFullPlusOne", 3 * F + 1, {F, F, F, 1}, {F, F, F, 0, 1}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// --- a whole capture through the writer, against the literal encoding loops ---

// The encodings written out as plainly as possible, independent of the writer's code.
std::string reference_encoding(const std::vector<TapItem>& items, int32_t version) {
  std::string out;
  // A record is a zero byte, then the count with its low byte first: 20000 = 0x4E20 becomes 00 20
  // 4E 00.
  auto record = [&](int64_t chunk) {
    out += '\0';
    out += char(chunk & 0xFF);
    out += char((chunk >> 8) & 0xFF);
    out += char((chunk >> 16) & 0xFF);
  };
  for (const TapItem& item : items) {
    int64_t v = item.value;
    if (item.kind == TapItem::Kind::kPulseByte) {
      out += char(v);
    } else if (version == 0) {
      // Rounds up, since any remainder above zero costs another byte: 2501 leaves 1 after the
      // first pass and -2499 after the second, so two bytes. A value of 0 writes nothing.
      for (; v > 0; v -= 2500)
        out += '\0';
    } else if (version == 1) {
      for (int64_t t = v * 8; t != 0;) {
        int64_t chunk = t <= F ? t : F;
        t -= chunk;
        record(chunk);
      }
    } else {
      // Taken for any version other than 0 and 1, so callers should pass only 0, 1 or 2.
      int k = 0;
      for (int64_t t = v * 8; t != 0;) {
        ++k;
        // The remainder may be finished only at an odd position, so the number of records is odd.
        // At an even position it is halved, rounding down, and the next record takes the rest. For
        // 24000000 cycles the first record is full, and the remaining 7222785 become 3611392 and
        // 3611393. With 1 cycle left the half is 0, which is still written as a record; the loop
        // ends because the next position is odd.
        int64_t chunk = t > F ? F : k % 2 == 1 ? t : t / 2;
        t -= chunk;
        record(chunk);
      }
    }
  }
  return out;
}

class LargeCapture : public testing::TestWithParam<int32_t> {};

// Several MB of output: the writer's buffer fills and drains many times, with records and
// zero runs falling across its boundaries, and gaps long enough for several records.
TEST_P(LargeCapture, FileDataIsTheEncodedItems) {
  int32_t version = GetParam();
  std::vector<uint8_t> capture = test::realistic_capture(3'000'000, 7, 700);
  // The expected data starts from the same conversion that turns captures into pulses, so this
  // test is about how the items are encoded and written, not how they are derived.
  std::vector<TapItem> items = convert_to_items(capture.data(), pulse_count_of(capture), kC64Pal);
  std::string expected = reference_encoding(items, version);

  TempDir dir;
  std::string file = write_run(dir, version, capture, kC64Pal);
  expect_length_field_matches(file);
  // Used in place of EXPECT_EQ so that a mismatch in megabytes of data prints only the bytes near
  // it.
  expect_same_bytes(file.substr(20), expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, LargeCapture, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                           return with_number("V", info.param);
                         });

// Records and zero runs that fall across the writer's buffer boundary, at every alignment
// (the header and a lead of 0..3 pulse bytes shift the records against the boundary).
struct BoundaryCase {
  const char* name;
  int32_t version;
  // Needs 64 bits: the long zero run uses 2500 * 3000000 = 7500000000.
  int64_t value;  // of each long pulse
  int64_t count;  // long pulses in a row
};

void PrintTo(const BoundaryCase& c, std::ostream* os) {
  *os << c.name;
}

class BufferBoundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BufferBoundary, LosesNoByte) {
  const BoundaryCase& c = GetParam();
  // Records are 4 bytes and the header is 20, a multiple of 4, so leads of 0 to 3 give every
  // possible alignment of a record.
  for (int lead = 0; lead < 4; ++lead) {
    std::vector<TapItem> items(size_t(lead), TapItem::pulse_byte(0x30));
    items.insert(items.end(), size_t(c.count), TapItem::long_pulse(c.value));
    // Differs from both the lead byte and zero. In a long run of equal zeros a lost or doubled
    // byte shows only by this one moving.
    items.push_back(TapItem::pulse_byte(0x42));
    std::string expected = reference_encoding(items, c.version);

    TempDir dir;
    std::string file = write_with(dir, c.version, 0, 0, [&](TapWriter& w) {
      for (const TapItem& item : items) {
        if (item.kind == TapItem::Kind::kPulseByte) {
          w.write_pulse_byte(uint8_t(item.value));
        } else {
          w.write_longpulse(item.value);
        }
      }
    });
    expect_length_field_matches(file);
    // All four passes share the comparison below, so the trace tells which lead failed.
    SCOPED_TRACE(with_number("lead ", lead));
    expect_same_bytes(file.substr(20), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, BufferBoundary,
    testing::Values(BoundaryCase{"V1Records", 1, 256, 400'000},
                    BoundaryCase{"V2SplitRecords", 2, 2097152, 100'000},
                    // One pulse of 3M zero bytes: a run longer than the whole buffer.
                    BoundaryCase{"V0LongZeroRun", 0, 2500LL * 3'000'000, 1},
                    BoundaryCase{"V0ShortZeroRuns", 0, 6764, 400'000}),
    [](const testing::TestParamInfo<BoundaryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dubrec
