#include "hw/linux/port_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "base/exit_error.h"
#include "flow/run.h"
#include "hw/console.h"
#include "hw/linux/bios_table.h"
#include "hw/linux/linux_pc.h"
#include "hw/linux/ppdev_port.h"
#include "hw/linux_fakes.h"

namespace dubrec {
namespace {

using test::FakeCapabilities;
using test::FakeClock;
using test::FakeIoPorts;
using test::FakeOpeners;
using test::put_file;
using test::TempDir;

const std::string kNeedsRawio =
    "direct port I/O needs CAP_SYS_RAWIO (give dubrec its capabilities: " + test::kFakeGrant + ")";
const std::string kX1541Needs =
    "Can't reach LPT1 at 0378: the X1541 cable is read on control pins, which only direct port I/O "
    "can read, and ";

struct AccessCase {
  const char* what;
  int32_t cable;
  int ppdev_error;  // 0: ppdev grants the port
  PpdevStep ppdev_step;
  bool ppdev_shared;
  int io_refusal;                  // 0: direct port I/O granted
  std::string lockdown;            // contents of /sys/kernel/security/lockdown, "" for none
  std::string how;                 // the access chosen, or "" when the run must end
  std::string message;             // then: the one line on standard error
  std::set<Capability> held = {};  // the process's capabilities
};

class PortAccessChoice : public testing::TestWithParam<AccessCase> {};

TEST_P(PortAccessChoice, PicksTheWayOrSaysWhatIsMissing) {
  const AccessCase& c = GetParam();
  TempDir root;
  if (!c.lockdown.empty()) put_file(root, "/sys/kernel/security/lockdown", c.lockdown);
  FakeOpeners openers;
  openers.ppdev_error = c.ppdev_error;
  openers.ppdev_step = c.ppdev_step;
  openers.ppdev_shared = c.ppdev_shared;
  openers.io.refusal = c.io_refusal;
  openers.io.registers[0x379] = 0x47;
  FakeCapabilities capabilities;
  capabilities.held = c.held;
  try {
    PortAccess access = open_port_access(1, 0x378, c.cable, root.path(), openers, capabilities);
    EXPECT_EQ(access.how, c.how) << c.what;
    ASSERT_TRUE(access.port) << c.what;
    bool direct = c.how.rfind("direct", 0) == 0;
    EXPECT_EQ(access.port->read_status(), direct ? 0x47 : 0x5F) << c.what;
    EXPECT_EQ(openers.io.granted(0x37A), direct) << c.what;
    // With direct I/O beside it, a granted ppdev claim is held as long as the access.
    EXPECT_EQ(*openers.ppdev_held, c.ppdev_error == 0) << c.what;
    access.port.reset();
    EXPECT_FALSE(*openers.ppdev_held) << c.what;
    EXPECT_FALSE(openers.io.granted(0x37A)) << c.what;
  } catch (const ExitError& e) {
    EXPECT_EQ(c.how, "") << c.what << ": refused with " << e.message();
    EXPECT_EQ(e.code(), kExitUsage) << c.what;
    EXPECT_EQ(e.message(), c.message) << c.what;
    EXPECT_FALSE(*openers.ppdev_held) << c.what << ": claim left open";
  }
  for (const auto& device : openers.devices)
    EXPECT_EQ(device, root.path() + "/dev/parport0");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PortAccessChoice, testing::Values(
    AccessCase{"C64S through ppdev", 0, 0, PpdevStep::open, false, EPERM, "", "ppdev /dev/parport0", ""},
    AccessCase{"XE1541 through ppdev beside lp", 2, 0, PpdevStep::open, true, EPERM, "",
               "ppdev /dev/parport0 (shared with another driver)", ""},
    AccessCase{"ppdev preferred over direct I/O", 3, 0, PpdevStep::open, false, 0, "", "ppdev /dev/parport0", ""},
    AccessCase{"XA1541 without ppdev, as root", 3, ENOENT, PpdevStep::open, false, 0, "",
               "direct port I/O at 0378", ""},
    AccessCase{"X1541 takes direct I/O even with ppdev", 1, 0, PpdevStep::open, false, 0, "",
               "direct port I/O at 0378 (port claimed through /dev/parport0)", ""},
    AccessCase{"X1541 without ppdev", 1, ENOENT, PpdevStep::open, false, 0, "", "direct port I/O at 0378", ""},
    AccessCase{"X1541 not as root, with the other two capabilities", 1, 0, PpdevStep::open, false,
               EPERM, "", "", kX1541Needs + kNeedsRawio + "!\n", {Capability::sys_nice, Capability::ipc_lock}},
    AccessCase{"X1541 refused in spite of CAP_SYS_RAWIO", 1, ENOENT, PpdevStep::open, false, EPERM, "", "",
               kX1541Needs + "direct port I/O is refused although dubrec holds CAP_SYS_RAWIO (a "
               "container or a security module may forbid it)!\n", {Capability::sys_rawio}},
    AccessCase{"X1541 under lockdown", 1, ENOENT, PpdevStep::open, false, EPERM,
               "none [integrity] confidentiality\n", "",
               kX1541Needs + "direct port I/O is refused even to root while the kernel is "
               "locked down (lockdown: integrity, often switched on by Secure Boot)!\n", {Capability::sys_rawio}},
    AccessCase{"X1541 on a kernel without ioperm", 1, ENOENT, PpdevStep::open, false, ENOSYS, "", "",
               kX1541Needs + "direct port I/O is not available with this kernel or processor!\n", {Capability::sys_rawio}},
    AccessCase{"lockdown file saying none", 1, ENOENT, PpdevStep::open, false, EPERM,
               "[none] integrity confidentiality\n", "", kX1541Needs + kNeedsRawio + "!\n"},
    AccessCase{"no ppdev module, not root", 0, ENOENT, PpdevStep::open, false, EPERM, "", "",
               std::string("Can't reach LPT1 at 0378: /dev/parport0 is missing (load the ppdev module: "
               "modprobe ppdev; and join the group lp), and ") + kNeedsRawio + "!\n"},
    AccessCase{"no parport_pc", 2, ENXIO, PpdevStep::open, false, EPERM, "", "",
               std::string("Can't reach LPT1 at 0378: /dev/parport0 has no port behind it (load the "
               "parport_pc module: modprobe parport_pc), and ") + kNeedsRawio + "!\n"},
    AccessCase{"port held elsewhere", 0, EBUSY, PpdevStep::claim, false, EPERM, "", "",
               std::string("Can't reach LPT1 at 0378: /dev/parport0 is held by another program or "
               "driver, or has no port behind it, and ") + kNeedsRawio + "!\n"},
    AccessCase{"not a ppdev device, no port I/O here", 0, ENOTTY, PpdevStep::exclusive, false, ENOSYS, "", "",
               "Can't reach LPT1 at 0378: /dev/parport0 is not a ppdev device, and direct port I/O is "
               "not available with this kernel or processor!\n"},
    AccessCase{"other failures name the step", 0, EIO, PpdevStep::claim, false, EINVAL, "", "",
               "Can't reach LPT1 at 0378: /dev/parport0 cannot be used (PPCLAIM: Input/output error), "
               "and direct port I/O was refused (Invalid argument)!\n"}));
// clang-format on

// Without access to the device file the message names the group that owns it.
TEST(PortAccess, NamesTheGroupThatOwnsTheDevice) {
  TempDir root;
  put_file(root, "/dev/parport1", "");
  struct stat st;
  ASSERT_EQ(stat((root.path() + "/dev/parport1").c_str(), &st), 0);
  group* g = getgrgid(st.st_gid);
  ASSERT_NE(g, nullptr);
  std::string name = g->gr_name;
  FakeOpeners openers;
  openers.ppdev_error = EACCES;
  FakeCapabilities capabilities;
  try {
    open_port_access(2, 0x278, 0, root.path(), openers, capabilities);
    ADD_FAILURE() << "not refused";
  } catch (const ExitError& e) {
    EXPECT_EQ(e.message(),
              "Can't reach LPT2 at 0278: /dev/parport1 is not open to you (join its group " + name +
                  ": usermod -aG " + name + " $USER, then log in again), and " + kNeedsRawio +
                  "!\n");
  }
  ASSERT_EQ(openers.devices.size(), 1u);
  EXPECT_EQ(openers.devices[0], root.path() + "/dev/parport1");
}

// The real ppdev opener against a fake /dev: what it reports when the device is not there
// or is no ppdev device.
TEST(PpdevOpen, MissingDeviceFileNotADevice) {
  TempDir root;
  PpdevResult missing = open_ppdev(root.path() + "/dev/parport0");
  EXPECT_FALSE(missing.port);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.step, PpdevStep::open);

  put_file(root, "/dev/parport0", "");
  PpdevResult plain_file = open_ppdev(root.path() + "/dev/parport0");
  EXPECT_FALSE(plain_file.port);
  EXPECT_EQ(plain_file.error, ENOTTY);
  EXPECT_EQ(plain_file.step, PpdevStep::exclusive);

  std::filesystem::create_directories(root.path() + "/dev/parport1");
  PpdevResult folder = open_ppdev(root.path() + "/dev/parport1");
  EXPECT_EQ(folder.error, EISDIR);
}

// The real ppdev opener with a direct I/O that refuses, as for a user without root.
class RealPpdevFakeIo : public PortOpeners {
 public:
  PpdevResult open_ppdev(const std::string& device) override { return dubrec::open_ppdev(device); }
  IoPorts& io_ports() override { return io; }
  FakeIoPorts io;
};

struct RunResult {
  int exit_code;
  std::string out, err;
};

// The whole program on a Linux PC whose kernel files lie under `root`.
RunResult run_dubrec(const TempDir& root, std::vector<std::string> args) {
  FakeClock clock;
  RealPpdevFakeIo openers;
  FakeCapabilities capabilities;
  LinuxPc pc({root.path(), &clock, &openers, nullptr, &capabilities});
  MachineScope machine(pc);
  StringConsole console;
  ConsoleSinkScope sink(console);
  args.insert(args.begin(), "dubrec");
  std::vector<const char*> argv;
  for (auto& a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int code = dubrec_main(int(args.size()), argv.data());
  return {code, console.out, console.err};
}

struct RunCase {
  std::vector<std::string> options;
  bool device_file;  // /dev/parport0 exists as a plain file
  std::string err;
};

class LinuxPcRun : public testing::TestWithParam<RunCase> {};

TEST_P(LinuxPcRun, EndsBeforeAnyFileWhenThePortCannotBeReached) {
  TempDir root, out;
  if (out.path().find('.') != std::string::npos) GTEST_SKIP() << "the name would be cut at the '.'";
  put_file(root, "/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
  if (GetParam().device_file) put_file(root, "/dev/parport0", "");
  std::vector<std::string> args = GetParam().options;
  args.push_back(out.file("game"));
  RunResult r = run_dubrec(root, args);
  EXPECT_EQ(r.exit_code, kExitUsage);
  EXPECT_NE(r.out.find("Using port LPT1 at 0378\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_TRUE(test::list_dir(out.path()).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LinuxPcRun, testing::Values(
    RunCase{{}, false,
            std::string("Can't reach LPT1 at 0378: /dev/parport0 is missing (load the ppdev module: modprobe "
            "ppdev; and join the group lp), and ") + kNeedsRawio + "!\n"},
    RunCase{{"-xe"}, true,
            std::string("Can't reach LPT1 at 0378: /dev/parport0 is not a ppdev device, and ") + kNeedsRawio + "!\n"},
    RunCase{{"-x"}, true, kX1541Needs + kNeedsRawio + "!\n"}));
// clang-format on

// The program as it ships, on this machine: without a parallel port it stops at the BIOS
// table, before any file.
TEST(DubrecOnThisPc, WithoutAParallelPort) {
  if (read_linux_lpt_table("/")[0] != 0) GTEST_SKIP() << "this machine has LPT1";
  TempDir dir;
  test::ProcessOptions opts;
  opts.cwd = dir.path();
  test::ProcessResult r = test::run_process({DUBREC_BIN, "game"}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "LPT1 doesn't exist on your machine!\n");
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

}  // namespace
}  // namespace dubrec
