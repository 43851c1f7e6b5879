// The program's version. It is set in one place, project() in the top CMakeLists.txt, which
// hands it to every target that uses the library; the banner, --version and the Debian
// package all read it from there.
#pragma once

namespace dubrec {

#ifndef DUBREC_VERSION
#error "DUBREC_VERSION comes from the build: project(dubrec VERSION ...)"
#endif
inline constexpr char kVersion[] = DUBREC_VERSION;

}  // namespace dubrec
