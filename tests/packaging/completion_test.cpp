// The bash completion as bash-completion runs it: the words it offers where the cursor
// stands, in a folder of files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "packaging/packaging_tools.h"
#include "packaging/program_options.h"

namespace dubrec::test {
namespace {

// Handed to the driver as $1. complete() checks that it exists first, so a missing package is
// reported by name and not just as exit code 3.
constexpr const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";
// Taken from the source tree, so an edit to the script is tested without installing it.
constexpr const char kScript[] = DUBREC_SOURCE_DIR "/packaging/bash-completion/dubrec";

// Loads bash-completion and our script, then calls the function bound to the command with
// the command line as bash hands it over: the words, the last one under the cursor.
constexpr const char kDriver[] = R"(
source "$1" || exit 3
source "$2" || exit 4
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
registered=$(complete -p "$1") || exit 5
function=${registered##*-F }
function=${function%% *}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

// A folder with TAP files of both cases, other files and a subfolder.
class CompletionFolder {
 public:
  CompletionFolder() {
    // The files are empty because the cases look at names alone; .TAP and .tap are both there so
    // that a match on the ending has to ignore case.
    for (const char* name : {"a.TAP", "b.tap", "notes.txt", "shot.png"})
      write_file(dir_.file(name), "");
    std::filesystem::create_directory(dir_.file("sub"));
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// The words offered, sorted; the test fails when bash or the script does.
std::vector<std::string> complete(const std::vector<std::string>& line) {
  // Made at the first call and shared by the later ones in this process, so a case must not depend
  // on changing it.
  static const CompletionFolder folder;
  std::string bash;
  // EXPECT and not ASSERT here, since ASSERT returns without a value and this function has to
  // return a vector.
  EXPECT_TRUE(find_tool("bash", "bash", bash));
  EXPECT_TRUE(file_exists(kBashCompletion))
      << kBashCompletion << " is missing: install the Debian package bash-completion "
      << "(scripts/install-deps.sh does)";
  // After -c and its script, bash takes the next word as $0. "driver" fills that place, so
  // kBashCompletion is $1, kScript is $2, and after the driver's shift the command line starts at
  // $1. The two --no options keep the user's own startup files out.
  std::vector<std::string> argv{bash,    "--norc", "--noprofile",   "-c",
                                kDriver, "driver", kBashCompletion, kScript};
  argv.insert(argv.end(), line.begin(), line.end());
  ProcessOptions opts;
  // File names are completed relative to the working directory, which has to be the prepared
  // folder.
  opts.cwd = folder.dir().path();
  ProcessResult r = run_process(argv, opts);
  // 3 means bash-completion could not be loaded, 4 that our script could not, 5 that no completion
  // is registered for the command. The status of the completion function itself is not passed on,
  // as printf runs after it.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> words;
  // printf prints one blank line when COMPREPLY is empty, so empty lines are dropped: "\n" gives
  // no words, while "-x\n-xa\n" gives "-x" from 0 to 2 and "-xa" from 3 to 6.
  for (size_t pos = 0, eol; (eol = r.out.find('\n', pos)) != std::string::npos; pos = eol + 1)
    if (eol > pos) words.push_back(r.out.substr(pos, eol - pos));
  std::sort(words.begin(), words.end());
  return words;
}

struct CompletionCase {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores.
  const char* name;
  std::vector<std::string> line;  // the command line, the last word under the cursor
  std::vector<std::string> offered;
};

// GoogleTest finds this by argument lookup and prints the name; without it a failure would show
// the bytes of the struct.
void PrintTo(const CompletionCase& c, std::ostream* os) {
  *os << c.name;
}

class Completion : public testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, OffersTheWordsThatFitThere) {
  std::vector<std::string> want = GetParam().offered;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(complete(GetParam().line), want);
}

// The folder "sub" is in both lists: it has no TAP ending, but the user must be able to go on into
// it.
const std::vector<std::string> kAllFiles{"a.TAP", "b.tap", "notes.txt", "shot.png", "sub"};
const std::vector<std::string> kTapFiles{"a.TAP", "b.tap", "sub"};

// The "--" cases check the handover in dubrec-sim: what follows it is completed as a dubrec
// command line. In "buffer_takes_its_value" the 8 belongs to -b, so it must not count as the
// output name, after which nothing is offered.
INSTANTIATE_TEST_SUITE_P(
    Lines, Completion,
    testing::Values(
        CompletionCase{"presets", {"dubrec", "-c"}, {"-c16ntsc", "-c16pal", "-c64ntsc", "-c64pal"}},
        CompletionCase{"cables", {"dubrec", "-x"}, {"-x", "-xa", "-xe"}},
        CompletionCase{"output_name", {"dubrec", "-xe", ""}, kAllFiles},
        CompletionCase{"list_file", {"dubrec", "-u", ""}, kAllFiles},
        CompletionCase{
            "passes", {"dubrec", "-p", ""}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "auto"}},
        CompletionCase{"buffer_takes_its_value", {"dubrec", "-b", "8", "-x"}, {"-x", "-xa", "-xe"}},
        CompletionCase{"nothing_after_the_name", {"dubrec", "game", "-"}, {}},
        CompletionCase{"sim_options", {"dubrec-sim", "--ta"}, {"--tail-ms", "--tape"}},
        CompletionCase{"sim_cable_words",
                       {"dubrec-sim", "--cable", ""},
                       {"c64s", "x1541", "xa1541", "xe1541"}},
        CompletionCase{"sim_tape", {"dubrec-sim", "--tape", ""}, kTapFiles},
        CompletionCase{"sim_dubrec_arguments",
                       {"dubrec-sim", "--tape", "a.TAP", "--", "-vic"},
                       {"-vicntsc", "-vicpal"}},
        CompletionCase{"sim_dubrec_list", {"dubrec-sim", "--", "-h", "-u", ""}, kAllFiles},
        CompletionCase{"check_files", {"dubrec-check", ""}, kTapFiles},
        CompletionCase{"check_options", {"dubrec-check", "--j"}, {"--json"}},
        CompletionCase{"check_files_after_end", {"dubrec-check", "--", ""}, kTapFiles}),
    [](const auto& info) { return std::string(info.param.name); });

class CompletionOptions : public testing::TestWithParam<std::string> {};

TEST_P(CompletionOptions, OfferEveryOptionTheProgramReadsAndNoOther) {
  ReadOptions read = options_read_by(GetParam());
  // A lone "-" under the cursor asks for the whole list of options. The two loops then compare in
  // both directions, so a forgotten option and a stale one each fail under their own name.
  std::vector<std::string> offered = complete({GetParam(), "-"});
  for (const std::string& option : read.missing_from(offered))
    ADD_FAILURE() << GetParam() << " reads " << option << ", which the completion does not offer";
  for (const std::string& option : offered)
    EXPECT_TRUE(read.reads(option))
        << "the completion offers " << option << ", which " << GetParam() << " does not read";
}

// The program names hold dashes, which test names may not, so test_name_of replaces them.
INSTANTIATE_TEST_SUITE_P(Programs, CompletionOptions,
                         testing::Values("dubrec", "dubrec-sim", "dubrec-check"),
                         [](const auto& info) { return test_name_of(info.param); });

}  // namespace
}  // namespace dubrec::test
