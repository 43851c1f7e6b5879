// What the fault tests share: the checks of a TAP file left on
// disk, and the facts about this build and user that decide which faults can be staged.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "tap/tap_reader.h"

namespace dubrec::test {

// Root ignores permission bits, so a read-only folder does not stop it.
bool running_as_root();

// AddressSanitizer reserves terabytes of address space: a build with it cannot start under
// `ulimit -v`.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

// The bytes of a whole TAP file: it reads back, and its data length field is its length
// minus 20. The pulses go to `tap` when given.
testing::AssertionResult is_complete_tap(const std::string& bytes, TapFile* tap = nullptr);

// The demo tape recorded without any fault (default settings), made once per test program.
const std::string& demo_recording();

}  // namespace dubrec::test
