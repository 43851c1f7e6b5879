// `cmake --install` (and so `make install`): the programs, the man pages, the docs and the
// completion, at the prefix chosen, under DESTDIR, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packaging/packaging_tools.h"

namespace dubrec::test {
namespace {

// Below the prefix.
const std::vector<std::string> kInstalled{
    "bin/dubrec",
    "bin/dubrec-check",
    "bin/dubrec-sim",
    "share/bash-completion/completions/dubrec",
    "share/bash-completion/completions/dubrec-check",
    "share/bash-completion/completions/dubrec-sim",
    "share/doc/dubrec/README.md",
    "share/doc/dubrec/docs/pictures/damaged-close-up.png",
    "share/doc/dubrec/docs/pictures/damaged-tape.png",
    "share/doc/dubrec/docs/pictures/demo-tape.png",
    "share/doc/dubrec/docs/pictures/long-tape.png",
    "share/doc/dubrec/docs/pictures/turbo-tape.png",
    "share/doc/dubrec/docs/real-tape.md",
    "share/doc/dubrec/docs/tape-picture.md",
    "share/man/man1/dubrec-check.1.gz",
    "share/man/man1/dubrec-sim.1.gz",
    "share/man/man1/dubrec.1.gz",
};

struct InstallCase {
  const char* name;
  std::optional<std::string> prefix;  // nullopt: the build's default
  std::string lands_at;               // the prefix in effect, without its leading '/'
};

void PrintTo(const InstallCase& c, std::ostream* os) {
  *os << c.name;
}

class InstallTree : public testing::TestWithParam<InstallCase> {};

TEST_P(InstallTree, HoldsTheProgramsManPagesDocsAndCompletionOnly) {
  const InstallCase& c = GetParam();
  TempDir destdir;
  ProcessResult r = install_build(destdir.path(), c.prefix);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> want;
  for (const std::string& path : kInstalled)
    want.push_back(c.lands_at + "/" + path);
  EXPECT_EQ(tree_of(destdir.path()), want);

  namespace fs = std::filesystem;
  std::string root = destdir.path() + "/" + c.lands_at;
  for (const char* program : {"dubrec", "dubrec-check", "dubrec-sim"})
    EXPECT_NE(fs::status(root + "/bin/" + program).permissions() & fs::perms::others_exec,
              fs::perms::none)
        << program << " is not executable for everyone";
  // One completion script, found by bash-completion under each program's name.
  for (const char* name : {"dubrec-check", "dubrec-sim"})
    EXPECT_EQ(fs::read_symlink(root + "/share/bash-completion/completions/" + name), "dubrec");
}

INSTANTIATE_TEST_SUITE_P(Prefixes, InstallTree,
                         testing::Values(InstallCase{"default", std::nullopt, "usr/local"},
                                         InstallCase{"chosen", "/opt/tapes", "opt/tapes"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
