// The install and the Debian package as the tests make and read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace dubrec::test {

// A program on PATH; a test that needs it fails with `package` named when it is missing,
// since scripts/install-deps.sh installs it for every build.
testing::AssertionResult find_tool(const std::string& name, const std::string& package,
                                   std::string& path);

// Everything under `root` but the folders, as paths relative to it, sorted.
std::vector<std::string> tree_of(const std::string& root);

// `cmake --install` of this build into DESTDIR `destdir`, at `prefix` (nullopt: the
// build's own, /usr/local unless configured otherwise).
ProcessResult install_build(const std::string& destdir, const std::optional<std::string>& prefix);

// The Debian package of this build, made once per test process by CPack as `make deb`
// makes it, in a folder of its own; empty when CPack failed, with its output in `log`.
const std::string& built_package(std::string& log);

}  // namespace dubrec::test
