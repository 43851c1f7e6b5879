/*
 * Runs the build's own install and packaging steps and reads back what they leave on disk.
 * install_build and built_package start CMake and CPack on the configured build folder, and
 * tree_of turns a folder into a sorted list that tests compare whole.
 */
#include "packaging/packaging_tools.h"

#include <algorithm>
#include <filesystem>

namespace dubrec::test {

testing::AssertionResult find_tool(const std::string& name, const std::string& package,
                                   std::string& path) {
  path = find_program(name);
  if (!path.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << name << " is missing: install the Debian package "
                                     << package << " (scripts/install-deps.sh does)";
}

std::vector<std::string> tree_of(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    // is_directory follows links, so without the second test a link to a folder would be left out
    // of the list.
    if (e.is_directory() && !e.is_symlink()) continue;
    paths.push_back(e.path().lexically_relative(root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

ProcessResult install_build(const std::string& destdir, const std::optional<std::string>& prefix) {
  std::vector<std::string> argv{DUBREC_CMAKE, "--install", DUBREC_BINARY_DIR};
  if (prefix) argv.insert(argv.end(), {"--prefix", *prefix});
  ProcessOptions opts;
  // CMake puts DESTDIR in front of the prefix: "/opt/tapes" lands in destdir + "/opt/tapes".
  opts.env = {"DESTDIR=" + destdir};
  return run_process(argv, opts);
}

const std::string& built_package(std::string& log) {
  // CPack stages the install in the folder it writes to, so that each test process has
  // its own and runs beside the others.
  static TempDir folder;
  // Declared before `package`, whose initializer fills it once; later calls copy the same log.
  static std::string cpack_log;
  static const std::string package = [] {
    ProcessResult r = run_process(
        {DUBREC_CPACK, "--config", DUBREC_BINARY_DIR "/CPackConfig.cmake", "-B", folder.path()});
    cpack_log = r.out + r.err;
    if (r.exit_code != 0) return std::string();
    for (const std::string& name : list_dir(folder.path()))
      if (name.ends_with(".deb")) return folder.file(name);
    return std::string();
  }();
  log = cpack_log;
  return package;
}

}  // namespace dubrec::test
