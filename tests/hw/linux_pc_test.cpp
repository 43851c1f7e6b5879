#include "hw/linux/linux_pc.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "base/exit_error.h"
#include "hw/console.h"
#include "hw/linux_fakes.h"

namespace dubrec {
namespace {

using test::FakeCapabilities;
using test::FakeClock;
using test::FakeOpeners;
using test::FakePpdevPort;
using test::TempDir;

constexpr uint64_t kUs = 1000;

class LinuxPcTest : public testing::Test {
 protected:
  LinuxPcTest()
      : pc_({root_.path(), &clock_, &openers_, &capabilities_}), machine_(pc_), sink_(console_) {}

  uint16_t read_timer() {
    outp(0x43, 0x00);
    uint8_t low = inp(0x40);
    inp(0x61);
    return uint16_t(inp(0x40) << 8 | low);
  }

  TempDir root_;
  FakeClock clock_;
  FakeOpeners openers_;
  FakeCapabilities capabilities_;
  LinuxPc pc_;
  MachineScope machine_;
  StringConsole console_;
  ConsoleSinkScope sink_;
};

std::string refusal(const std::function<void()>& access) {
  try {
    access();
  } catch (const ExitError& e) {
    EXPECT_EQ(e.code(), kExitInternal);
    return e.message();
  }
  return "not refused";
}

TEST_F(LinuxPcTest, RoutesTheCaptureLoopsPortsAndRefusesTheRest) {
  EXPECT_EQ(refusal([] { inp(0x379); }),
            "Internal error: I/O port 0379 cannot be read on this machine!\n")
      << "before open_port";
  openers_.ppdev_error = 0;
  pc_.open_port(1, 0x378, 3);
  EXPECT_EQ(pc_.port_access_text(), "ppdev /dev/parport0");
  EXPECT_EQ(inp(0x379), 0x5F);
  outp(0x37A, 0x0B);
  EXPECT_EQ(inp(0x37A), 0x0B);
  outp(0x43, 0x34);
  outp(0x40, 0);
  outp(0x40, 0);
  clock_.ns += 839;
  EXPECT_EQ(read_timer(), 0xFFFF);
  EXPECT_EQ(refusal([] { inp(0x378); }),
            "Internal error: I/O port 0378 cannot be read on this machine!\n");
  EXPECT_EQ(refusal([] { outp(0x379, 0); }),
            "Internal error: I/O port 0379 cannot be written on this machine!\n");
  EXPECT_EQ(refusal([] { inp(0x42); }),
            "Internal error: I/O port 0042 cannot be read on this machine!\n");
  EXPECT_EQ(refusal([] { outp(0x61, 0x03); }),
            "Internal error: I/O port 0061 cannot be written on this machine!\n");
}

TEST_F(LinuxPcTest, DirectPortIoReadsTheControlPins) {
  openers_.io.refusal = 0;
  openers_.io.registers[0x27A] = 0x06;  // what the cable drives on the pins
  pc_.open_port(2, 0x278, 1);
  EXPECT_EQ(pc_.port_access_text(), "direct port I/O at 0278");
  EXPECT_EQ(inp(0x27A), 0x06);
  outp(0x27A, 0x04);
  EXPECT_EQ(openers_.io.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x27A, 0x04}}));
  EXPECT_EQ(openers_.devices, std::vector<std::string>{root_.path() + "/dev/parport1"});
}

// Passes of a capture loop in a window, with one 250 us stall: noted as a blind spot in the
// log the run gave, nothing printed, and nothing noted outside the window.
TEST_F(LinuxPcTest, NotesBlindSpotsOfTheWindow) {
  openers_.ppdev_error = 0;
  pc_.open_port(1, 0x378, 0);
  BlindSpotLog log(16);
  pc_.note_blind_spots_in(&log);
  auto pass = [this](uint64_t gap_us) {
    inp(0x379);
    read_timer();
    clock_.ns += gap_us * kUs;
  };
  std::thread([&] {
    TimingWindowGuard guard;
    pass(900);  // before the window
    dubrec::disable();
    for (uint64_t gap : {1, 1, 250, 1, 1, 1})
      pass(gap);
    EXPECT_EQ(console_.out, "");
    dubrec::enable();
    pass(900);  // after it
  }).join();
  pc_.note_blind_spots_in(nullptr);
  // One TAP unit at C64 PAL, 8.1 us.
  EXPECT_EQ(log.threshold, kNsPerSecond / 123156);
  // The pass after the stall looks back to the read of the pass before it.
  ASSERT_EQ(log.spots().size(), 1u);
  EXPECT_EQ(log.spots()[0].window, 250 * kUs);
  EXPECT_EQ(log.longest(), 250 * kUs);
  EXPECT_EQ(console_.out, "");
  ASSERT_TRUE(pc_.last_window());
  EXPECT_EQ(pc_.timing_setup_lines(), timing_setup_lines(*pc_.last_window()));
}

TEST_F(LinuxPcTest, CaptureBufferIsZeroAndLockedWhereAllowed) {
  size_t size = 1048576;
  uint8_t* buffer = pc_.allocate_capture_buffer(size);
  ASSERT_NE(buffer, nullptr);
  size_t nonzero = 0;
  for (size_t i = 0; i < size; ++i)
    nonzero += buffer[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  pc_.disable();
  pc_.enable();
  // One mebibyte lies within the usual locked-memory limit of a user (8 MiB on Debian).
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &limit), 0);
  if (geteuid() == 0 || limit.rlim_cur >= 2 * size) {
    EXPECT_TRUE(pc_.last_window()->buffer_locked);
  }
  pc_.release_capture_buffer(buffer, size);
}

struct RightsCase {
  const char* what;
  bool root;
  bool drop_works;
  int drops;        // after the capture is over
  std::string err;  // what the user is told of it
};

class LinuxPcRights : public LinuxPcTest, public testing::WithParamInterface<RightsCase> {};

// The window learns which capabilities it had; they are dropped once the capture is over,
// not when the window closes, and only where they came with the program file.
TEST_P(LinuxPcRights, AreGivenUpAfterTheCapture) {
  const RightsCase& c = GetParam();
  capabilities_.is_root = c.root;
  capabilities_.drop_works = c.drop_works;
  capabilities_.held = {Capability::sys_nice};
  openers_.ppdev_error = 0;
  pc_.open_port(1, 0x378, 3);
  disable();
  enable();
  EXPECT_EQ(capabilities_.drops, 0) << c.what;
  const WindowRights& rights = pc_.last_window()->rights;
  EXPECT_EQ(rights.root, c.root) << c.what;
  EXPECT_TRUE(rights.sys_nice) << c.what;
  EXPECT_FALSE(rights.ipc_lock) << c.what;
  EXPECT_EQ(rights.grant_command, test::kFakeGrant) << c.what;
  pc_.give_up_rights();
  EXPECT_EQ(capabilities_.drops, c.drops) << c.what;
  EXPECT_EQ(console_.err, c.err) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxPcRights,
    testing::Values(RightsCase{"ordinary user", false, true, 1, ""},
                    RightsCase{"root keeps what its user id gives", true, true, 0, ""},
                    RightsCase{"a thread that keeps them", false, false, 1,
                               "Warning: a thread of dubrec still holds capabilities after the "
                               "capture; they could not be dropped.\n"}));

}  // namespace
}  // namespace dubrec
