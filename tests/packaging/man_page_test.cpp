// The man pages: clean for man and groff with every warning on, and each covers every
// option that its program reads, in the tags of its option list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packaging/packaging_tools.h"
#include "packaging/program_options.h"

namespace dubrec::test {
namespace {

std::string built_page(const std::string& program) {
  return std::string(DUBREC_MAN_DIR) + "/" + program + ".1";
}

// The words of a roff line as they print: the arguments of a font macro (.B, .BR, ...)
// joined as the macro joins them, escapes for the minus and the fonts taken out. Other
// requests print nothing.
std::string printed(const std::string& line) {
  std::string text = line;
  if (!line.empty() && line[0] == '.') {
    size_t space = line.find(' ');
    std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    bool alternating = macro.size() == 2 && macro.find_first_not_of("BIR") == std::string::npos;
    if (macro != "B" && macro != "I" && !alternating) return "";
    std::vector<std::string> args;
    bool quoted = false;
    std::string arg;
    for (size_t i = space == std::string::npos ? line.size() : space + 1; i <= line.size(); ++i) {
      char c = i < line.size() ? line[i] : ' ';
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        if (!arg.empty()) args.push_back(arg);
        arg.clear();
      } else {
        arg += c;
      }
    }
    text.clear();
    for (const std::string& a : args)
      text += (alternating || text.empty() ? "" : " ") + a;
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[i + 1] == '-') {
      out += '-';
      ++i;
    } else if (text[i + 1] == 'f' && i + 2 < text.size()) {
      i += 2;  // \fB, \fI, \fR, \fP
    } else if (text[i + 1] == 'c' || text[i + 1] == '&') {
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The option words in the tags of the page's list items (the line after each .TP).
std::vector<std::string> tagged_options(const std::string& roff) {
  std::vector<std::string> options;
  const std::string tp = "\n.TP\n";
  for (size_t at = roff.find(tp); at != std::string::npos; at = roff.find(tp, at + 1)) {
    size_t start = at + tp.size();
    std::string tag = printed(roff.substr(start, roff.find('\n', start) - start));
    for (size_t i = 0; i < tag.size();) {
      size_t end = tag.find_first_of(" ,|[]=", i);
      if (end == std::string::npos) end = tag.size();
      if (end > i && tag[i] == '-') options.push_back(tag.substr(i, end - i));
      i = end + 1;
    }
  }
  return options;
}

class ManPage : public testing::TestWithParam<std::string> {};

TEST_P(ManPage, HasNoWarningsFromManOrGroff) {
  std::string man, groff;
  ASSERT_TRUE(find_tool("man", "man-db", man));
  ASSERT_TRUE(find_tool("groff", "groff-base", groff));
  // As lintian runs it, on the compressed page that is installed.
  ProcessOptions lintian_env;
  lintian_env.env = {"LC_ALL=C.UTF-8", "MANROFFSEQ=", "MANWIDTH=80"};
  ProcessResult r = run_process(
      {man, "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", built_page(GetParam()) + ".gz"},
      lintian_env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Every warning groff has, with the table preprocessor.
  r = run_process({groff, "-man", "-t", "-Tutf8", "-ww", "-z", built_page(GetParam())});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_P(ManPage, ListsEveryOptionTheProgramReadsAndNoOther) {
  ReadOptions read = options_read_by(GetParam());
  std::string roff = read_file(built_page(GetParam()));
  ASSERT_NE(roff, "") << built_page(GetParam());
  std::vector<std::string> tagged = tagged_options(roff);
  for (const std::string& option : read.missing_from(tagged))
    ADD_FAILURE() << GetParam() << " reads " << option << ", which its man page does not list";
  for (const std::string& option : tagged)
    EXPECT_TRUE(read.reads(option))
        << "the man page lists " << option << ", which " << GetParam() << " does not read";
}

// The options are read from the parsers' code; the help the programs print must find all
// of them there, or the reading has lost track of the code.
TEST_P(ManPage, OptionsReadFromTheParserIncludeThoseOfTheHelp) {
  ReadOptions read = options_read_by(GetParam());
  std::vector<std::string> help = options_in_help(GetParam());
  EXPECT_FALSE(help.empty()) << "no option lines in the help of " << GetParam();
  for (const std::string& option : help)
    EXPECT_TRUE(read.reads(option)) << "the help of " << GetParam() << " lists " << option
                                    << ", which was not found in its parser";
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage, testing::Values("dubrec", "dubrec-sim", "dubrec-check"),
                         [](const auto& info) { return test_name_of(info.param); });

}  // namespace
}  // namespace dubrec::test
