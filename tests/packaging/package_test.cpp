// The Debian package that `make deb` builds: what it holds, what it depends on, and the
// installed dubrec-sim recording the demo tape.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "packaging/packaging_tools.h"

namespace dubrec::test {
namespace {

// Lets a test stop with ASSERT_TRUE and show CPack's output. On success `deb` is the path of the
// package, which stays in place until the test process ends.
testing::AssertionResult package_built(std::string& deb) {
  std::string log;
  deb = built_package(log);
  if (!deb.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "CPack made no package:\n" << log;
}

// Returns what dpkg-deb printed. A failure is recorded but does not end the test, so the caller
// goes on with whatever output there was.
std::string dpkg_deb(const std::vector<std::string>& args) {
  std::string tool;
  EXPECT_TRUE(find_tool("dpkg-deb", "dpkg", tool));
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = run_process(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// The names in a Depends field, without their versions.
std::vector<std::string> package_names(const std::string& depends) {
  std::vector<std::string> names;
  for (size_t i = 0; i < depends.size();) {
    // Also skips the newline that ends dpkg-deb's output; when nothing else is left, the list is
    // done.
    i = depends.find_first_not_of(" ,|\n", i);
    if (i == std::string::npos) break;
    size_t end = depends.find_first_of(" ,|(\n", i);
    names.push_back(depends.substr(i, end - i));
    // Goes to the next separator and not on from the name's end, which would land in the version.
    // In "libc6 (>= 2.34), libstdc++6" the name ends at 5, the comma is at 15, and the next name
    // starts at 17.
    end = depends.find_first_of(",|", i);
    i = end == std::string::npos ? depends.size() : end;
  }
  return names;
}

// Matches the start alone because library packages carry a version number in their names, as in
// libstdc++6.
bool has_name_starting(const std::vector<std::string>& names, const std::string& start) {
  for (const std::string& n : names)
    if (n.starts_with(start)) return true;
  return false;
}

TEST(Package, HoldsWhatTheInstallDoesAndTheDebianFiles) {
  std::string deb;
  ASSERT_TRUE(package_built(deb));
  TempDir unpacked, installed;
  dpkg_deb({"-x", deb, unpacked.path()});
  // The package puts its files below /usr, so the install compared with it needs that prefix and
  // not the build's default.
  ProcessResult r = install_build(installed.path(), "/usr");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> want = tree_of(installed.path());
  want.push_back("usr/share/doc/dubrec/changelog.gz");
  want.push_back("usr/share/doc/dubrec/copyright");
  // tree_of returns sorted paths and the vectors are compared in order, so the two added names
  // have to be sorted in.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tree_of(unpacked.path()), want);
}

TEST(Package, DependsOnTheLibrariesItLinksAndNamesThisVersion) {
  std::string deb;
  ASSERT_TRUE(package_built(deb));
  // Asked for a single field, dpkg-deb prints the bare value; asked for several, as below, it puts
  // each field's name in front.
  std::vector<std::string> depends = package_names(dpkg_deb({"-f", deb, "Depends"}));
  EXPECT_TRUE(has_name_starting(depends, "libc6")) << testing::PrintToString(depends);
  EXPECT_TRUE(has_name_starting(depends, "libstdc++")) << testing::PrintToString(depends);
#ifdef DUBREC_HAVE_SDL
  // SDL and PNG are optional in the build. The dependency is checked both ways, so a package built
  // without a library must not ask for it.
  EXPECT_TRUE(has_name_starting(depends, "libsdl2")) << testing::PrintToString(depends);
#else
  EXPECT_FALSE(has_name_starting(depends, "libsdl2")) << testing::PrintToString(depends);
#endif
#ifdef DUBREC_HAVE_PNG
  EXPECT_TRUE(has_name_starting(depends, "libpng")) << testing::PrintToString(depends);
#else
  EXPECT_FALSE(has_name_starting(depends, "libpng")) << testing::PrintToString(depends);
#endif
  EXPECT_EQ(dpkg_deb({"-f", deb, "Package", "Version", "Section"}),
            "Package: dubrec\nVersion: " DUBREC_VERSION "\nSection: otherosfs\n");

  // The changelog's latest entry is this version.
  TempDir unpacked;
  dpkg_deb({"-x", deb, unpacked.path()});
  ProcessResult changelog = run_process(
      {find_program("gzip"), "-dc", unpacked.file("usr/share/doc/dubrec/changelog.gz")});
  EXPECT_EQ(changelog.out.substr(0, changelog.out.find('\n')),
            "dubrec (" DUBREC_VERSION ") unstable; urgency=medium");
}

TEST(Package, InstalledSimRecordsTheDemoTapeAndTheCheckLoadsIt) {
  std::string deb;
  ASSERT_TRUE(package_built(deb));
  // The programs are unpacked in one folder and record in the other, so the tape is found apart
  // from the package's files.
  TempDir root, work;
  dpkg_deb({"-x", deb, root.path()});
  ProcessOptions in_work;
  in_work.cwd = work.path();
  in_work.input = "";
  ProcessResult sim = run_process({root.file("usr/bin/dubrec-sim"), "--", "demo"}, in_work);
  EXPECT_EQ(sim.exit_code, 0) << sim.out << sim.err;
  // The newlines on both sides pin the whole line, so a longer count or a further remark does not
  // match.
  EXPECT_NE(sim.out.find("\nROM loader: 1 file, good\n"), std::string::npos) << sim.out;
  ASSERT_TRUE(file_exists(work.file("demo.TAP")));
  // This run is not given the work folder as its directory, hence the full path of the tape.
  ProcessResult check = run_process({root.file("usr/bin/dubrec-check"), work.file("demo.TAP")});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

}  // namespace
}  // namespace dubrec::test
