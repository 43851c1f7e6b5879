/*
 * Works out the options of each program from the source text of its parser, so that completion and
 * man pages are held against the code itself. options_read_by collects whole words or, for dubrec,
 * also the letters of its option switch; ReadOptions compares them with a shown list in either
 * direction. options_in_help runs the built program instead, as a second reading to check the
 * first. The search depends on how the parsers spell their comparisons, so a change of style there
 * needs new markers here.
 */
#include "packaging/program_options.h"

#include <algorithm>
#include <stdexcept>

#include "flow/presets.h"
#include "support/process.h"

namespace dubrec::test {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The first letter that the option pass tells options by, of a word: "-B12" -> "-b".
std::string letter_of(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' ? std::string{'-', lower(word[1])} : "";
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// What follows each `marker` in `text` up to the character `end`: the words a parser
// compares with, the letters its switch takes.
std::vector<std::string> after_each(const std::string& text, const std::string& marker, char end) {
  std::vector<std::string> found;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    at += marker.size();
    size_t stop = text.find(end, at);
    // A marker without its closing character ends the search; the words found so far are kept.
    if (stop == std::string::npos) break;
    std::string word = text.substr(at, stop - at);
    if (!contains(found, word)) found.push_back(word);
  }
  return found;
}

std::string source(const std::string& path) {
  std::string text = read_file(std::string(DUBREC_SOURCE_DIR) + "/" + path);
  // An empty text would yield no options, and then nothing could be reported as missing.
  if (text.empty()) throw std::runtime_error("cannot read the parser " + path);
  return text;
}

}  // namespace

bool ReadOptions::reads(const std::string& shown) const {
  // A letter covers all its forms, in either case: "-xa" and "-X" both match "-x". Words have to
  // match exactly.
  return contains(words, shown) || contains(letters, letter_of(shown));
}

std::vector<std::string> ReadOptions::missing_from(const std::vector<std::string>& shown) const {
  std::vector<std::string> missing;
  for (const std::string& w : words)
    if (!contains(shown, w)) missing.push_back(w);
  for (const std::string& l : letters)
    if (std::none_of(shown.begin(), shown.end(),
                     [&](const std::string& s) { return letter_of(s) == l; }))
      missing.push_back(l);
  return missing;
}

ReadOptions options_read_by(const std::string& program) {
  ReadOptions o;
  if (program == "dubrec") {
    // The switch of the option pass on the second letter, and the preset table.
    std::string pass = source("src/flow/options.cpp");
    // Drops the code before the function, whose case labels could be taken for options. If the
    // function is not found, substr throws and the test fails.
    pass = pass.substr(pass.find("RunOptions option_pass("));
    for (const std::string& letter : after_each(pass, "case '", '\''))
      o.letters.push_back("-" + letter);
    for (const Preset& p : kPresets)
      o.words.push_back(p.word);
  } else if (program == "dubrec-sim") {
    o.words = after_each(source("src/sim/sim_options.cpp"), "a == \"", '"');
  } else if (program == "dubrec-check") {
    o.words = after_each(source("src/flow/check_run.cpp"), "a == \"", '"');
  } else {
    throw std::invalid_argument(program);
  }
  return o;
}

std::string test_name_of(std::string program) {
  std::replace(program.begin(), program.end(), '-', '_');
  return program;
}

std::vector<std::string> options_in_help(const std::string& program) {
  TempDir dir;
  ProcessOptions in_dir;
  in_dir.cwd = dir.path();
  std::string help;
  if (program == "dubrec") {
    help = run_process({DUBREC_BIN}, in_dir).err;  // no file name: the usage text
  } else {
    help =
        run_process({program == "dubrec-sim" ? DUBREC_SIM_BIN : DUBREC_CHECK_BIN, "--help"}, in_dir)
            .out;
  }
  std::vector<std::string> options;
  for (size_t pos = 0; (pos = help.find("\n  -", pos)) != std::string::npos;) {
    pos += 3;
    size_t end = help.find_first_of(" :<[\n", pos);
    options.push_back(help.substr(pos, end - pos));
  }
  return options;
}

}  // namespace dubrec::test
