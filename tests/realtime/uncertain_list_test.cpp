// The list of uncertain pulses as dubrec -u writes it: what is read, and what is refused.
#include "realtime/uncertain_list.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace dubrec::realtime {
namespace {

// The name becomes the end of the test's name, where gtest takes only letters, digits and
// underscores.
struct GoodList {
  const char* name;
  std::string text;
  std::vector<UncertainPulse> want;
};

class UncertainListGood : public testing::TestWithParam<GoodList> {};

// The pulses are compared with the defaulted ==, so order, count and each double must match
// exactly, without a tolerance.
TEST_P(UncertainListGood, IsRead) {
  UncertainList l = parse_uncertain_list(GetParam().text, "u.txt");
  EXPECT_EQ(l.error, "");
  EXPECT_EQ(l.pulses, GetParam().want);
}

// The CRLF case holds four lines: a pulse ending in '\r', an empty one, one of three spaces, and a
// pulse that ends with the text instead of a newline. Just the first and last give pulses, and the
// two between are no error.
INSTANTIATE_TEST_SUITE_P(
    Texts, UncertainListGood,
    testing::Values(GoodList{"empty", "", {}},
                    GoodList{"comments_only", "# dubrec uncertain pulses\n#index time units\n", {}},
                    GoodList{"lines",
                             "# pulse time uncertainty\n17 0.512 3\n4096\t12.25\t0.5\n",
                             {{17, 0.512, 3}, {4096, 12.25, 0.5}}},
                    GoodList{"no_final_newline_blanks_and_crlf",
                             "3 1 2\r\n\n   \n9 2.5 1",
                             {{3, 1, 2}, {9, 2.5, 1}}},
                    GoodList{"zeros", "0 0 0\n", {{0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error is the whole expected message, with the "u.txt:<line>: " that the parser puts in
// front.
struct BadList {
  const char* name;
  std::string text;
  std::string error;
};

class UncertainListBad : public testing::TestWithParam<BadList> {};

TEST_P(UncertainListBad, IsRefusedWithTheLine) {
  UncertainList l = parse_uncertain_list(GetParam().text, "u.txt");
  EXPECT_EQ(l.error, GetParam().error);
  EXPECT_TRUE(l.pulses.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UncertainListBad,
    testing::Values(
        BadList{"two_fields", "# c\n5 1.5\n",
                "u.txt:2: expected '<pulse index> <tape time in s> <uncertainty in TAP units>', "
                "not '5 1.5'"},
        BadList{"four_fields", "5 1.5 2 9\n",
                "u.txt:1: expected '<pulse index> <tape time in s> <uncertainty in TAP units>', "
                "not '5 1.5 2 9'"},
        BadList{"comment_not_at_start", " # c\n",
                "u.txt:1: expected '<pulse index> <tape time in s> <uncertainty in TAP units>', "
                "not ' # c'"},
        BadList{"negative_index", "-1 1 1\n",
                "u.txt:1: the pulse index wants a whole number from 0, not '-1'"},
        BadList{"fractional_index", "1.5 1 1\n",
                "u.txt:1: the pulse index wants a whole number from 0, not '1.5'"},
        BadList{"index_too_big", "99999999999999999999 1 1\n",
                "u.txt:1: the pulse index wants a whole number from 0, not "
                "'99999999999999999999'"},
        BadList{"negative_time", "1 -0.5 1\n",
                "u.txt:1: the tape time wants a number of seconds from 0, not '-0.5'"},
        BadList{"time_unit", "1 0.5s 1\n",
                "u.txt:1: the tape time wants a number of seconds from 0, not '0.5s'"},
        BadList{"infinite_uncertainty", "1 0.5 inf\n",
                "u.txt:1: the uncertainty wants a number of TAP units from 0, not 'inf'"},
        BadList{"signed_uncertainty", "1 0.5 +2\n",
                "u.txt:1: the uncertainty wants a number of TAP units from 0, not '+2'"},
        BadList{"listed_twice", "4 1 1\n5 1 1\n4 1.1 2\n",
                "u.txt:3: pulse 4 is listed already, on line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through the file system once for a good file and once for a missing one; the line rules are
// covered by the cases above.
TEST(UncertainList, IsReadFromAFile) {
  test::TempDir dir;
  test::write_file(dir.file("u.txt"), "# x\n1 0.25 2\n");
  UncertainList l = read_uncertain_list(dir.file("u.txt"));
  EXPECT_EQ(l.error, "");
  EXPECT_EQ(l.pulses, (std::vector<UncertainPulse>{{1, 0.25, 2}}));
  UncertainList missing = read_uncertain_list(dir.file("none.txt"));
  // The path stands where the parser's name would, but without a line number, as no line was read.
  // The words after "cannot open: " are the C library's text for errno, so this expects the
  // wording for ENOENT.
  EXPECT_EQ(missing.error, dir.file("none.txt") + ": cannot open: No such file or directory");
}

}  // namespace
}  // namespace dubrec::realtime
