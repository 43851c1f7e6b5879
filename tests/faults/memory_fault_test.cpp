// A capture buffer that the system cannot give: a real allocation failure under a limit
// of the address space, not the simulated PC's own memory limit.
#include <gtest/gtest.h>

#include "faults/fault_rig.h"

namespace dubrec::test {
namespace {

// Enough for the program and a 4 MB buffer, not for 128 MB.
const char kAddressSpaceLimit[] = "ulimit -v 100000;";

ProcessResult record_under_limit(const TempDir& dir, const std::string& megabytes) {
  ProcessOptions o = in_dir(dir);
  o.shell_prefix = kAddressSpaceLimit;
  return run_process(sim_command({}, {"-b", megabytes, "out"}), o);
}

TEST(MemoryFault, BufferBeyondTheAddressSpaceLimitEndsWithCode3) {
  if (kAddressSanitizerBuild)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  TempDir dir;
  ProcessResult r = record_under_limit(dir, "128");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.err, "Couldn't allocate buffer memory!\n");
  EXPECT_EQ(r.out.find("Press <PLAY>"), std::string::npos) << "no capture without a buffer";
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.TAP"});
  EXPECT_EQ(read_file(dir.file("out.TAP")), "") << "opened before the allocation, never written";
}

TEST(MemoryFault, TheSameLimitLeavesRoomForASmallBuffer) {
  if (kAddressSanitizerBuild)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  TempDir dir;
  ProcessResult r = record_under_limit(dir, "4");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is_complete_tap(read_file(dir.file("out.TAP"))));
}

}  // namespace
}  // namespace dubrec::test
