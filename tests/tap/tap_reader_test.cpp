// The TAP reader: headers, the pulse forms of each version, and malformed files.
#include "tap/tap_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "support/hex_dump.h"
#include "support/process.h"

namespace dubrec {
namespace {

using test::from_hex;
using test::hex_dump;

// Builds small TAP files in memory from hex text and checks what the reader makes of them: the
// pulses in clock cycles, the header fields, and the error text. Each table row holds a file and
// its expected result; a parameterized test parses the file through `bytes_of` and compares.
// Further tests go through real files and a pipe, because the reader treats a header's data length
// differently for the two. The file names passed to the parser matter too, since errors are
// expected to begin with them.
std::vector<uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

// A header with the given fields and data length, then the data.
std::string tap(const std::string& signature, uint8_t version, uint8_t platform, uint8_t video,
                const std::string& data_hex, int64_t length = -1) {
  // The data is given as hex text, so zero bytes need no care here; a plain string literal would
  // end at the first one.
  std::string data = from_hex(data_hex);
  // A negative length means "declare the true size". Zero is a real value: it gives a header that
  // declares no data although data follows.
  uint32_t n = length < 0 ? uint32_t(data.size()) : uint32_t(length);
  std::string h = signature;
  h += char(version);
  h += char(platform);
  h += char(video);
  h += char(0);
  // The length goes in low byte first, at offset 16 after the 12 signature bytes and four single
  // bytes; the data then starts at offset 20.
  for (int i = 0; i < 4; ++i)
    h += char((n >> (8 * i)) & 0xFF);
  return h + data;
}

struct GoodCase {
  // Becomes the last part of the test's name, so it has to be unique within its table and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::string file;
  // Lengths in clock cycles. A nonzero data byte counts eight of them, so 0x30 gives 0x180; a long
  // record gives its three bytes, low byte first, unscaled: 78 B2 01 is 0x01B278, or 111224.
  std::vector<uint64_t> pulses;
  uint32_t clock_hz;
  bool half_wave;
};

class TapReaderGood : public testing::TestWithParam<GoodCase> {};

TEST_P(TapReaderGood, ReadsHeaderAndPulses) {
  const GoodCase& c = GetParam();
  // The second argument is just the name used in messages; no file is opened.
  TapReadResult r = parse_tap(bytes_of(c.file), "t.tap");
  ASSERT_TRUE(r.tap) << r.error << "\n" << hex_dump(c.file);
  EXPECT_EQ(r.tap->pulses, c.pulses) << hex_dump(c.file);
  EXPECT_EQ(r.tap->header.clock_hz, c.clock_hz);
  EXPECT_EQ(r.tap->half_wave(), c.half_wave);
}

const std::string C64 = "C64-TAPE-RAW";
const std::string C16 = "C16-TAPE-RAW";

// The rows pin down what a zero byte means in each version. In version 0 a run of zeros is one
// pulse of 20000 cycles per byte, so three give 60000. In version 1 a zero starts a four-byte
// record, and a record of 0xFFFFFF runs on into the next: 16777215 + 1 is one pulse of 16777216.
// Two records of 256 stay two pulses. In version 2 nothing is joined, as each record is a phase of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Files, TapReaderGood,
    testing::Values(
        GoodCase{"v1_bytes", tap(C64, 1, 0, 0, "30 42 56"), {0x180, 0x210, 0x2B0}, 985248, false},
        GoodCase{"v1_record",
                 tap(C64, 1, 0, 0, "30 00 78 B2 01 30"),
                 {0x180, 111224, 0x180},
                 985248,
                 false},
        // 2097152 TAP units as the writer splits them: 0xFFFFFF, then 1 cycle: one pulse.
        GoodCase{"v1_record_continued",
                 tap(C64, 1, 0, 0, "00 FF FF FF 00 01 00 00 30"),
                 {16777216, 0x180},
                 985248,
                 false},
        GoodCase{"v1_two_records",
                 tap(C64, 1, 0, 0, "00 00 01 00 00 00 01 00"),
                 {256, 256},
                 985248,
                 false},
        GoodCase{"v0_zero_run",
                 tap(C64, 0, 0, 0, "30 00 00 00 30 00"),
                 {0x180, 60000, 0x180, 20000},
                 985248,
                 false},
        // Half waves: each record is one phase, the empty middle one included.
        GoodCase{"v2_records",
                 tap(C64, 2, 0, 0, "30 00 FF FF FF 00 00 00 00 00 01 00 00 21"),
                 {0x180, 16777215, 0, 1, 0x108},
                 985248,
                 true},
        GoodCase{"c64_ntsc", tap(C64, 1, 0, 1, "30"), {0x180}, 1022727, false},
        GoodCase{"vic_pal", tap(C64, 1, 1, 0, "30"), {0x180}, 1108405, false},
        GoodCase{"vic_ntsc", tap(C64, 1, 1, 1, "30"), {0x180}, 1022727, false},
        GoodCase{"c16_pal", tap(C16, 2, 2, 0, "30"), {0x180}, 886724, true},
        GoodCase{"c16_ntsc", tap(C16, 1, 2, 1, "30"), {0x180}, 894886, false},
        GoodCase{"no_data", tap(C64, 1, 0, 0, ""), {}, 985248, false},
        // Bytes after the data length are read as well: a header that says too little
        // loses nothing of the tape.
        GoodCase{"trailing_bytes", tap(C64, 1, 0, 0, "30 42", 1), {0x180, 0x210}, 985248, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string file;
  // A fragment that must occur somewhere in the message, not the whole message.
  const char* error;
};

class TapReaderBad : public testing::TestWithParam<BadCase> {};

TEST_P(TapReaderBad, GivesAClearErrorAndNoPulses) {
  const BadCase& c = GetParam();
  TapReadResult r = parse_tap(bytes_of(c.file), "bad.tap");
  EXPECT_FALSE(r.tap) << hex_dump(c.file);
  // `rfind` with position 0 can match only at the start, so this checks that the message begins
  // with the file's name.
  EXPECT_EQ(r.error.rfind("bad.tap: ", 0), 0u) << r.error;
  EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
}

// The short header is 15 bytes: the signature and three more. Its string is built with an explicit
// count of 3, since without it the text would stop at the first zero byte. In `cut_in_long_pulse`
// the declared length equals the three bytes present, so the record that starts at offset 1 is cut
// inside the declared data, which is an error.
INSTANTIATE_TEST_SUITE_P(
    Files, TapReaderBad,
    testing::Values(
        BadCase{"empty", "", "not a TAP file (the file is empty)"},
        BadCase{"signature", tap("C64-TAPE-RAX", 1, 0, 0, "30"), "not a TAP file (no C64-TAPE-RAW"},
        BadCase{"text", "hello world, this is no tape\n", "not a TAP file"},
        BadCase{"short_header", C64 + std::string("\x01\x00\x00", 3), "header is cut short"},
        BadCase{"version_3", tap(C64, 3, 0, 0, "30"), "TAP version 3 is not supported"},
        BadCase{"platform_3", tap(C64, 1, 3, 0, "30"), "unknown platform 3"},
        BadCase{"cut_in_long_pulse", tap(C64, 1, 0, 0, "30 00 12"),
                "cut inside a long pulse at data offset 1"},
        BadCase{"cut_after_zero", tap(C64, 2, 0, 0, "00"), "cut inside a long pulse"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files whose header's data length is not the file's: what is there is read, all of it, and
// both lengths are kept. Behind a header's data, a piece of a record where the file ends is
// no pulse, and no error.
struct LengthCase {
  const char* name;
  std::string file;
  std::vector<uint64_t> pulses;
  // The first counts the bytes after the header, the second those that ended up in whole pulses.
  // For 30 31 00 12 with 2 declared they are 4 and 2: the piece 00 12 is there but makes no pulse.
  uint64_t file_data_bytes, read_data_bytes;
};
// GoogleTest finds this by the argument's type and prints the name in a failure, in place of a
// dump of the struct's bytes.
void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class TapReaderLength : public testing::TestWithParam<LengthCase> {};

TEST_P(TapReaderLength, ReadsWhatIsThereAndKeepsBothLengths) {
  const LengthCase& c = GetParam();
  TapReadResult r = parse_tap(bytes_of(c.file), "t.tap");
  ASSERT_TRUE(r.tap) << r.error << "\n" << hex_dump(c.file);
  EXPECT_EQ(r.tap->pulses, c.pulses);
  EXPECT_EQ(r.tap->file_data_bytes, c.file_data_bytes);
  EXPECT_EQ(r.tap->read_data_bytes, c.read_data_bytes);
  // Holds only while each row declares a length other than the number of bytes it carries; a row
  // where the two agree belongs in the first table.
  EXPECT_TRUE(r.tap->length_differs());
  EXPECT_EQ(length_note(*r.tap), "the header says " + std::to_string(r.tap->header.data_length) +
                                     " data bytes, the file holds " +
                                     std::to_string(c.file_data_bytes));
}

// A declared length may fall inside a pulse without splitting it. With 4 declared, 30 00 78 B2 01
// still gives 111224, and a version 0 zero run cut after its first byte still gives 60000.
INSTANTIATE_TEST_SUITE_P(
    Files, TapReaderLength,
    testing::Values(
        LengthCase{
            "header_claims_twice_the_data", tap(C64, 1, 0, 0, "30 31", 4), {0x180, 0x188}, 2, 2},
        LengthCase{"header_one_byte_short_of_a_long_pulse",
                   tap(C64, 1, 0, 0, "30 00 78 B2 01", 4),
                   {0x180, 111224},
                   5,
                   5},
        LengthCase{
            "header_short_and_bytes_behind", tap(C64, 1, 0, 0, "30 42", 1), {0x180, 0x210}, 2, 2},
        LengthCase{"header_zero_and_a_tape_behind",
                   tap(C64, 1, 0, 0, "30 00 78 B2 01 42 00 FF FF FF 00 01 00 00 56", 0),
                   {0x180, 111224, 0x210, 16777216, 0x2B0},
                   15,
                   15},
        LengthCase{"header_short_of_a_v0_zero_run",
                   tap(C64, 0, 0, 0, "30 00 00 00 30", 2),
                   {0x180, 60000, 0x180},
                   5,
                   5},
        LengthCase{"piece_of_a_record_behind_the_data",
                   tap(C64, 1, 0, 0, "30 31 00 12", 2),
                   {0x180, 0x188},
                   4,
                   2},
        LengthCase{"zero_byte_behind_half_waves", tap(C64, 2, 0, 0, "30 00", 1), {0x180}, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The same bytes as `piece_of_a_record_behind_the_data`, but with 6 declared instead of 2. The cut
// record now lies inside the declared data, so it is an error, and the two whole pulses before it
// come back in `partial` while `tap` stays empty.
TEST(TapReaderLength, DataEndingInsideAPulseKeepsThePulsesBeforeIt) {
  TapReadResult r = parse_tap(bytes_of(tap(C64, 1, 0, 0, "30 31 00 12", 6)), "cut.tap");
  EXPECT_FALSE(r.tap);
  EXPECT_EQ(r.error, "cut.tap: cut inside a long pulse at data offset 2");
  ASSERT_TRUE(r.partial);
  EXPECT_EQ(r.partial->pulses, (std::vector<uint64_t>{0x180, 0x188}));
  EXPECT_EQ(r.partial->file_data_bytes, 4u);
}

TEST(TapReaderFile, ReadsAFileAndNamesAMissingOne) {
  test::TempDir dir;
  test::write_file(dir.file("a.tap"), tap(C64, 1, 0, 0, "30 00 00 08 00"));
  TapReadResult r = read_tap_file(dir.file("a.tap"));
  ASSERT_TRUE(r.tap) << r.error;
  EXPECT_EQ(r.tap->pulses, (std::vector<uint64_t>{0x180, 2048}));
  // One byte for 30 and four for the record 00 00 08 00, whose value is 0x000800, or 2048.
  EXPECT_EQ(r.tap->header.data_length, 5u);
  EXPECT_STREQ(r.tap->header.signature, "C64-TAPE-RAW");

  // A plain file is read to its end, past what the header declares.
  test::write_file(dir.file("long.tap"), tap(C64, 1, 0, 0, "30 31 32 33 34 35 36", 2));
  TapReadResult longer = read_tap_file(dir.file("long.tap"));
  ASSERT_TRUE(longer.tap) << longer.error;
  EXPECT_EQ(longer.tap->pulses,
            (std::vector<uint64_t>{0x180, 0x188, 0x190, 0x198, 0x1A0, 0x1A8, 0x1B0}));
  EXPECT_EQ(longer.tap->file_data_bytes, 7u);

  TapReadResult missing = read_tap_file(dir.file("none.tap"));
  EXPECT_FALSE(missing.tap);
  // Searched for rather than compared whole, because the temporary directory's path stands before
  // the name.
  EXPECT_NE(missing.error.find("none.tap: cannot open"), std::string::npos) << missing.error;
}

// The same file from a plain file and through a pipe: a plain file is read whole; of a pipe,
// whose end may never come, the declared data and the tail of a pulse it cuts.
struct SourceCase {
  const char* name;
  std::string file;
  bool piped;
  std::vector<uint64_t> pulses;
  // Through a pipe this counts only bytes within the declared length: 2 for `kShortHeader`,
  // although three more are read to finish its pulse, and 2 when 9 are declared but only 2 arrive.
  uint64_t file_data_bytes;
};
void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class TapReaderSource : public testing::TestWithParam<SourceCase> {};

// Failures of the pipe itself come back as an error text with no tape, so the caller's assertion
// stops the test and shows which step failed.
TapReadResult read_through_a_pipe(const std::string& file) {
  int fds[2];
  if (pipe(fds) != 0) return {std::nullopt, "no pipe", std::nullopt};
  // The fixtures are far smaller than a pipe holds: all is written before the read.
  bool written = write(fds[1], file.data(), file.size()) == ssize_t(file.size());
  // Must come before the read: the reader sees the end of the data only once the write end is
  // closed. With 9 bytes declared and 2 sent it would otherwise wait forever.
  close(fds[1]);
  // From here the stream owns the read end, and `fclose` closes both.
  std::FILE* f = fdopen(fds[0], "rb");
  if (!written || !f) return {std::nullopt, "pipe not written", std::nullopt};
  TapReadResult r = read_tap_from(f, {}, "pipe");
  std::fclose(f);
  return r;
}

TEST_P(TapReaderSource, ReadsAPlainFileWholeAndAPipeAsDeclared) {
  const SourceCase& c = GetParam();
  test::TempDir dir;
  test::write_file(dir.file("t.tap"), c.file);
  TapReadResult r = c.piped ? read_through_a_pipe(c.file) : read_tap_file(dir.file("t.tap"));
  ASSERT_TRUE(r.tap) << r.error << "\n" << hex_dump(c.file);
  EXPECT_EQ(r.tap->pulses, c.pulses);
  EXPECT_EQ(r.tap->file_data_bytes, c.file_data_bytes);
}

// The declared 2 bytes end just after the zero that opens the long record. A plain file yields all
// five pulses; a pipe yields two, the record completed by its three remaining bytes. It is built
// from `C64` at program start, so it has to stay below that constant.
const std::string kShortHeader = tap(C64, 1, 0, 0, "30 00 78 B2 01 31 32 33", 2);
const std::string kZeroHeader = tap(C64, 1, 0, 0, "30 31 32", 0);

INSTANTIATE_TEST_SUITE_P(
    Files, TapReaderSource,
    testing::Values(
        SourceCase{
            "header_short_in_a_file", kShortHeader, false, {0x180, 111224, 0x188, 0x190, 0x198}, 8},
        SourceCase{"header_short_through_a_pipe", kShortHeader, true, {0x180, 111224}, 2},
        SourceCase{"header_zero_in_a_file", kZeroHeader, false, {0x180, 0x188, 0x190}, 3},
        SourceCase{"header_zero_through_a_pipe", kZeroHeader, true, {}, 0},
        SourceCase{
            "header_long_through_a_pipe", tap(C64, 1, 0, 0, "30 31", 9), true, {0x180, 0x188}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain file larger than any tape is refused by its size, before its data is read.
TEST(TapReaderFile, RefusesAFileLargerThanAnyTape) {
  test::TempDir dir;
  std::string path = dir.file("huge.tap");
  test::write_file(path, tap(C64, 1, 0, 0, "30", 0));
  // Growing the file this way puts it one byte over the limit without writing the data out; the
  // added part reads as zeros.
  ASSERT_EQ(truncate(path.c_str(), off_t(kTapHeaderSize + kMaxTapDataBytes + 1)), 0);
  TapReadResult r = read_tap_file(path);
  EXPECT_FALSE(r.tap);
  // No partial result either, unlike a file cut inside a pulse: the refusal comes before a single
  // pulse is decoded.
  EXPECT_FALSE(r.partial);
  EXPECT_EQ(r.error,
            path + ": read error: larger than any TAP file of a tape (over 512 MB of data)");
}

}  // namespace
}  // namespace dubrec
