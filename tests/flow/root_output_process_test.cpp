// The files of a run as root, as processes: a symbolic link as the TAP file or the -u list is
// refused and nothing is written through it, and under sudo the files the run creates belong
// to the user who called sudo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/sim_process.h"
#include "tap/tap_reader.h"

namespace dubrec::test {
namespace {

const std::string kLink = " is a symbolic link: running as root, dubrec follows none!\n";

struct LinkCase {
  const char* name;
  std::vector<std::string> args;
  std::string link;    // the name that is a link to target.txt
  bool target_exists;  // target.txt holds "precious"; else the link dangles
  bool tap_written;    // the recording is in out.TAP all the same
};
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkAsOutputOfRoot : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkAsOutputOfRoot, IsRefusedWithCode2AndNothingIsWrittenThrough) {
  const LinkCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "an ordinary user's output follows links, as it always has";
  TempDir dir;
  if (c.target_exists) write_file(dir.file("target.txt"), "precious");
  ASSERT_EQ(symlink("target.txt", dir.file(c.link).c_str()), 0);
  // A "y" that no question may take: a link is refused before any is asked.
  ProcessResult r = run_sim(dir, {}, c.args, "y\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.err.ends_with(c.link + kLink)) << r.err;
  EXPECT_EQ(r.err.find("Overwrite?"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Press any key"), std::string::npos) << r.out;
  if (c.target_exists)
    EXPECT_EQ(read_file(dir.file("target.txt")), "precious");
  else
    EXPECT_FALSE(file_exists(dir.file("target.txt"))) << "the link's target was created";
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.link), ec));
  TapReadResult tap = read_tap_file(dir.file("out.TAP"));
  EXPECT_EQ(bool(tap.tap), c.tap_written) << tap.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkAsOutputOfRoot,
    testing::Values(LinkCase{"tap_file_to_a_file", {"out"}, "out.TAP", true, false},
                    LinkCase{"tap_file_dangling", {"out"}, "out.TAP", false, false},
                    LinkCase{"list_to_a_file", {"-u", "list.txt", "out"}, "list.txt", true, true},
                    LinkCase{"list_dangling", {"-u", "list.txt", "out"}, "list.txt", false, true},
                    // The raw file is asked about before the TAP file is opened: neither is.
                    LinkCase{"raw_file_to_a_file", {"-r", "out"}, "out.DMP", true, false},
                    LinkCase{"raw_file_dangling", {"-r", "out"}, "out.DMP", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct Owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const Owner&) const = default;
};
void PrintTo(const Owner& o, std::ostream* os) {
  *os << o.uid << ':' << o.gid;
}

Owner owner_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {uid_t(-1), gid_t(-1)};
  return {st.st_uid, st.st_gid};
}

struct OwnerCase {
  const char* name;
  std::vector<std::string> env;
  std::optional<Owner> before;  // out.TAP there already, with this owner
  Owner tap;                    // the owner of out.TAP after the run
  Owner list;                   // and of the -u list and the raw file, which the run creates
};
void PrintTo(const OwnerCase& c, std::ostream* os) {
  *os << c.name;
}

class OwnerUnderRoot : public testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerUnderRoot, IsTheCallerOfSudoForFilesTheRunCreates) {
  const OwnerCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  TempDir dir;
  if (c.before) {
    write_file(dir.file("out.TAP"), "OLD");
    ASSERT_EQ(chown(dir.file("out.TAP").c_str(), c.before->uid, c.before->gid), 0);
  }
  ProcessOptions o = in_dir(dir, "y\n");
  o.env = c.env;
  ProcessResult r = run_process(sim_command({}, {"-u", "list.txt", "-r", "out"}), o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  TapReadResult tap = read_tap_file(dir.file("out.TAP"));
  EXPECT_TRUE(tap.tap) << tap.error;
  EXPECT_EQ(owner_of(dir.file("out.TAP")), c.tap);
  EXPECT_EQ(owner_of(dir.file("list.txt")), c.list);
  EXPECT_EQ(owner_of(dir.file("out.DMP")), c.list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerUnderRoot,
    testing::Values(
        OwnerCase{
            "sudo_new_files", {"SUDO_UID=4321", "SUDO_GID=8765"}, {}, {4321, 8765}, {4321, 8765}},
        OwnerCase{"sudo_overwritten_file_keeps_its_owner",
                  {"SUDO_UID=4321", "SUDO_GID=8765"},
                  Owner{1111, 2222},
                  {1111, 2222},
                  {4321, 8765}},
        OwnerCase{"sudo_without_a_group", {"SUDO_UID=4321", "SUDO_GID="}, {}, {4321, 0}, {4321, 0}},
        // Without a user to give them to, the files stay root's, group and all.
        OwnerCase{"not_a_number", {"SUDO_UID=43x", "SUDO_GID=8765"}, {}, {0, 0}, {0, 0}},
        OwnerCase{"root_itself", {"SUDO_UID=", "SUDO_GID="}, {}, {0, 0}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::test
