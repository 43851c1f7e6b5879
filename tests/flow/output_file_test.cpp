// Opening an output file as root, between the check and the open: whatever was planted at the
// name in the meantime, nothing is written through a link and nothing appears elsewhere. And
// the ordinary user's open, which follows links as it always has.
#include "flow/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/exit_error.h"
#include "support/process.h"

namespace dubrec {
namespace {

using test::read_file;
using test::TempDir;

enum class Planted { nothing, link_to_file, dangling_link, file };

struct PlantCase {
  const char* name;
  bool root;
  Planted planted;
  bool may_exist;       // false: the name was not there at the check
  std::string refusal;  // the message of exit code 2, "" when the open succeeds
  std::string out;      // then: what out.TAP holds ("-": no out.TAP)
  std::string target;   // what target.txt holds ("-": no target.txt)
};
void PrintTo(const PlantCase& c, std::ostream* os) {
  *os << c.name;
}

void plant(const TempDir& dir, Planted what) {
  std::string out = dir.file("out.TAP");
  if (what == Planted::link_to_file || what == Planted::file)
    test::write_file(dir.file(what == Planted::file ? "out.TAP" : "target.txt"), "precious");
  if (what == Planted::link_to_file || what == Planted::dangling_link) {
    ASSERT_EQ(symlink(dir.file("target.txt").c_str(), out.c_str()), 0);
  }
}

std::string contents(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return "-";
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return "link";
  return read_file(path);
}

class OutputPlanted : public testing::TestWithParam<PlantCase> {};

TEST_P(OutputPlanted, BetweenTheCheckAndTheOpen) {
  const PlantCase& c = GetParam();
  TempDir dir;
  plant(dir, c.planted);
  // A root whose caller is not known: no hand-over, so this runs for any user.
  FileWriter writer{c.root, std::nullopt, std::nullopt};
  std::string name = dir.file("out.TAP");
  try {
    std::FILE* f = open_for_writing(name.c_str(), c.may_exist, writer);
    ASSERT_NE(f, nullptr) << std::strerror(errno);
    std::fputs("new", f);
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(c.refusal, "") << "opened";
  } catch (const ExitError& e) {
    EXPECT_EQ(e.code(), kExitOutputFile);
    EXPECT_EQ(e.message(), c.refusal.empty() ? "" : "Output file " + name + c.refusal);
  }
  EXPECT_EQ(contents(name), c.out);
  EXPECT_EQ(contents(dir.file("target.txt")), c.target);
}

const std::string kLink = " is a symbolic link: running as root, dubrec follows none!\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPlanted,
    testing::Values(
        PlantCase{"root_link_where_nothing_was", true, Planted::link_to_file, false, kLink, "link",
                  "precious"},
        PlantCase{"root_dangling_link_where_nothing_was", true, Planted::dangling_link, false,
                  kLink, "link", "-"},
        PlantCase{"root_link_in_place_of_the_file", true, Planted::link_to_file, true, kLink,
                  "link", "precious"},
        PlantCase{"root_dangling_link_in_place_of_the_file", true, Planted::dangling_link, true,
                  kLink, "link", "-"},
        PlantCase{"root_file_where_nothing_was", true, Planted::file, false,
                  " appeared after the check: running as root, dubrec leaves it!\n", "precious",
                  "-"},
        PlantCase{"root_file_gone_since_the_check", true, Planted::nothing, true, "", "new", "-"},
        PlantCase{"root_file_as_checked", true, Planted::file, true, "", "new", "-"},
        PlantCase{"user_follows_the_link", false, Planted::link_to_file, false, "", "link", "new"},
        PlantCase{"user_creates_the_links_target", false, Planted::dangling_link, false, "", "link",
                  "new"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec
