// The options each program reads, taken from its option parser: what its man page and its
// bash completion must cover.
#pragma once

#include <string>
#include <vector>

namespace dubrec::test {

struct ReadOptions {
  // Words that the parser compares whole ("--tape", "-c64pal", "--").
  std::vector<std::string> words;
  // dubrec tells an option by its second letter: "-b" stands for every word that starts
  // with it, such as "-buffer".
  std::vector<std::string> letters;

  // Whether `shown`, a word of a man page or of the completion, is one the program reads.
  bool reads(const std::string& shown) const;
  // The options that none of the words in `shown` stands for.
  std::vector<std::string> missing_from(const std::vector<std::string>& shown) const;
};

// The programs by name: "dubrec", "dubrec-sim", "dubrec-check".
ReadOptions options_read_by(const std::string& program);

// The program's name as a test's name: "dubrec-sim" -> "dubrec_sim".
std::string test_name_of(std::string program);

// The option words that the program's own help (dubrec: its usage text) lists, one at the
// start of each of its option lines.
std::vector<std::string> options_in_help(const std::string& program);

}  // namespace dubrec::test
