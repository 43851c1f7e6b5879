// What --picture's options read and name: tape times, the pictures of several files, the
// words of the commands the reports give.
#include "flow/check_picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flow/pulse_list.h"

namespace dubrec {
namespace {

struct SecondsCase {
  const char* name;
  const char* text;
  // Whole seconds or fractions, with minutes already turned into seconds.
  std::optional<double> seconds;  // nullopt: refused
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SecondsCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const SecondsCase& c, std::ostream* os) {
  *os << c.name;
}

class TapeSeconds : public testing::TestWithParam<SecondsCase> {};

TEST_P(TapeSeconds, ReadAsTheReportWritesThemOrRefused) {
  const SecondsCase& c = GetParam();
  // None of the accepted texts gives -1, so a parser that reports success without setting the
  // result fails the comparison below.
  double s = -1;
  bool read = parse_tape_seconds(c.text, s);
  // Fatal on a mismatch, because the comparison below dereferences c.seconds: once both agree, an
  // accepted text is sure to have a value there. What s holds after a refusal is left open.
  ASSERT_EQ(read, c.seconds.has_value()) << c.text;
  if (read) {
    EXPECT_DOUBLE_EQ(s, *c.seconds);
  }
}

// Minutes count 60 seconds each: "1:15.2" is 60 + 15.2 = 75.2 and "30:00" is 30 * 60 = 1800.
// Behind a colon the seconds stay below 60, so "1:60" is refused rather than read as 120. "nan"
// and "inf" need a refusal of their own, since the C library's number parsing accepts both.
INSTANTIATE_TEST_SUITE_P(Texts, TapeSeconds,
                         testing::Values(SecondsCase{"seconds", "75.2", 75.2},
                                         SecondsCase{"whole_seconds", "12", 12},
                                         SecondsCase{"report_time", "1:15.2", 75.2},
                                         SecondsCase{"minutes_only", "30:00", 1800},
                                         SecondsCase{"negative", "-3", std::nullopt},
                                         SecondsCase{"plus_sign", "+3", std::nullopt},
                                         SecondsCase{"trailing_text", "3s", std::nullopt},
                                         SecondsCase{"sixty_seconds", "1:60", std::nullopt},
                                         SecondsCase{"fractional_minutes", "1.5:00", std::nullopt},
                                         SecondsCase{"two_colons", "1:02:03", std::nullopt},
                                         SecondsCase{"empty", "", std::nullopt},
                                         SecondsCase{"not_a_number", "nan", std::nullopt},
                                         SecondsCase{"infinite", "inf", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathsCase {
  const char* name;
  std::string out;
  std::vector<std::string> taps;
  // One for each entry of taps, in the same order.
  std::vector<std::string> pictures;
};
void PrintTo(const PathsCase& c, std::ostream* os) {
  *os << c.name;
}

class PicturePaths : public testing::TestWithParam<PathsCase> {};

TEST_P(PicturePaths, OneForEachFileAndNoneTwice) {
  const PathsCase& c = GetParam();
  EXPECT_EQ(picture_paths(c.out, c.taps), c.pictures);
}

// A single file leaves the given name untouched. With several, the tape's name without directory
// and extension goes in before the picture's extension: "pics/t.png" and "b/side2.tap" give
// "pics/t-side2.png". Tapes that differ only in directory or in the case of the extension would
// then collide, so the second and third get -2 and -3.
INSTANTIATE_TEST_SUITE_P(
    Names, PicturePaths,
    testing::Values(PathsCase{"one_file_as_given", "a/t.png", {"x/game.TAP"}, {"a/t.png"}},
                    PathsCase{"each_file_its_name",
                              "pics/t.png",
                              {"side1.TAP", "b/side2.tap"},
                              {"pics/t-side1.png", "pics/t-side2.png"}},
                    PathsCase{"same_names_numbered",
                              "t.png",
                              {"a/game.tap", "b/game.tap", "game.TAP"},
                              {"t-game.png", "t-game-2.png", "t-game-3.png"}},
                    PathsCase{"no_extension_png", "t", {"a.tap", "b.tap"}, {"t-a.png", "t-b.png"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture's name carries the block's start rounded to a tenth, 10.56 s as 0m10.6s, while
// --from is rounded down after the margin: 10.06 becomes 10.0. A quote inside a quoted word is
// closed, escaped and reopened for the shell, and a tape name with a leading dash gets "./" so
// that it is not taken for an option.
TEST(CloseUpCommand, ReachesPastTheBlockAndStaysOnTheTape) {
  // Cycles per second: positions and tape length are passed in cycles. The largest product here,
  // 300 * hz, is about 296 million and fits 32 bits.
  const uint32_t hz = 985248;
  // A block from 10.56 s to 14.5 s of a 20 s tape: half a second on either side (a tenth of
  // its length, half a second at least), outwards to the tenth.
  EXPECT_EQ(
      close_up_command("my tapes/it's.TAP", uint64_t(10.56 * hz), uint64_t(14.5 * hz), hz, 20 * hz),
      "dubrec-check --picture 'my tapes/it'\\''s-0m10.6s.png' --from 10.0 --to 15.0 "
      "'my tapes/it'\\''s.TAP'");
  // A long block: a tenth of its length on either side.
  EXPECT_EQ(close_up_command("t.tap", 100 * hz, 140 * hz, hz, 300 * hz),
            "dubrec-check --picture t-1m40.0s.png --from 96.0 --to 144.0 t.tap");
  // At the start and the end of the tape: not beyond them.
  EXPECT_EQ(close_up_command("-t.tap", 0, 2 * hz, hz, 2 * hz),
            "dubrec-check --picture -t-0m00.0s.png --from 0.0 --to 2.0 ./-t.tap");
}

TEST(WholeTapeCommand, NamesThePictureAfterTheFileAndAddsTheList) {
  // A null list leaves --uncertain out.
  EXPECT_EQ(whole_tape_command("GAME.TAP", nullptr),
            "dubrec-check --picture GAME-tape.png GAME.TAP");
  // The picture goes beside the tape, in d/, and only the word with a space is quoted.
  EXPECT_EQ(whole_tape_command("d/GAME.TAP", "spots list.txt"),
            "dubrec-check --picture d/GAME-tape.png --uncertain 'spots list.txt' d/GAME.TAP");
}

struct ListCase {
  const char* name;
  const char* text;
  // The other two fields of a line, time and uncertainty, are not compared.
  std::vector<size_t> indices;
  const char* error;  // "" when the list reads
};
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class PulseListText : public testing::TestWithParam<ListCase> {};

// The parser gets the text itself; "u.txt" is the name its messages begin with.
TEST_P(PulseListText, ReadsTheLinesTheRecorderWrites) {
  const ListCase& c = GetParam();
  PulseList list = parse_pulse_list(c.text, "u.txt");
  EXPECT_EQ(list.error, c.error);
  // Checked after an error too: in negative_index the first line is good, yet no index may be left
  // from it.
  EXPECT_EQ(list.indices, c.indices);
}

// Comments and blank lines are skipped but still count as lines, and line numbers in messages
// start at 1.
INSTANTIATE_TEST_SUITE_P(
    Lists, PulseListText,
    testing::Values(
        ListCase{"as_written",
                 "# dubrec: pulses\n# pulse | start | by\n17 0.012345 3\n18 0.0125 2\n",
                 {17, 18},
                 ""},
        ListCase{"blank_lines_and_windows_ends", "\r\n17 0.5 3\r\n\n", {17}, ""},
        ListCase{"empty_list", "# nothing uncertain\n", {}, ""},
        ListCase{"two_fields",
                 "17 0.5\n",
                 {},
                 "u.txt:1: expected '<pulse index> <tape time in s> <uncertainty in TAP units>'"},
        ListCase{"negative_index",
                 "1 0 0\n-4 0.5 3\n",
                 {},
                 "u.txt:2: the pulse index wants a whole number from 0, not '-4'"},
        ListCase{"time_no_number",
                 "4 soon 3\n",
                 {},
                 "u.txt:1: the tape time and the uncertainty want numbers from 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec
