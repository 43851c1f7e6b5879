/*
 * Checks how a parallel port is reached, through ppdev or by direct port I/O, first with single
 * calls of open_port_access and later with whole runs of the program. Kernel files are written
 * below a temporary root, while fake openers and capabilities give the answers a test sets
 * beforehand and record what was asked of them. A call then either returns a PortAccess, whose
 * claim and I/O grant must go when its port goes, or throws an ExitError whose text is compared
 * word for word. The later tests put the real ppdev opener to work, drive dubrec_main through
 * run_dubrec, and finally start the built program as a process on the machine itself.
 */
#include "hw/linux/port_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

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

// A fragment without a full stop, because the messages put it after a comma and "and", and close
// the sentence themselves with "!\n".
const std::string kNeedsRawio =
    "direct port I/O needs CAP_SYS_RAWIO (give dubrec its capabilities: " + test::kFakeGrant + ")";
// Ends in "and " so that a row can append the reason why direct port I/O failed. No ppdev error is
// part of it: for this cable ppdev could not serve even if it were granted.
const std::string kX1541Needs =
    "Can't reach LPT1 at 0378: the X1541 cable is read on control pins, which only direct port I/O "
    "can read, and ";

// Like the other kernel paths here this begins with '/', so it can be appended directly to the
// temporary root's path, and the machine's own /proc stays out of the result.
const std::string kBaseAddr = "/proc/sys/dev/parport/parport0/base-addr";
const std::string kDevices = "/proc/sys/dev/parport/parport0/devices";
// Joined with kMeanwhile around a reason, this gives the set-up line for direct port I/O that goes
// ahead without a claim: "..., not claimed: /dev/parport0 is missing (...); meanwhile another
// driver (lp) may write to the port."
const std::string kNotClaimed = ", not claimed: ";
const std::string kMeanwhile = "; meanwhile another driver (lp) may write to the port.\n";

// One row of the table below, filled by position. The last two members have defaults, so a row can
// stop after the message; a row that gives files must also give the capabilities, as {} if there
// are none.
struct AccessCase {
  const char* what;
  // Numbered as the rows name them: 0 is C64S, 1 X1541, 2 XE1541 and 3 XA1541. Only 1 needs direct
  // port I/O; the other three take ppdev where it is granted.
  int32_t cable;
  int ppdev_error;  // 0: ppdev grants the port
  // The same error can need another message at another step or beside other kernel files. ENXIO
  // from a claim means no port behind the device when nothing is listed, but a driver that keeps
  // the port to itself when devices/ has a folder for one.
  PpdevStep ppdev_step;
  bool ppdev_shared;
  // The error number picks the wording: ENOSYS says the kernel or processor has no port I/O, and
  // EINVAL is given by its system text. EPERM is explained by the lockdown file and the
  // capabilities held.
  int io_refusal;                  // 0: direct port I/O granted
  std::string lockdown;            // contents of /sys/kernel/security/lockdown, "" for none
  std::string how;                 // the access chosen, or "" when the run must end
  std::string message;             // then: the one line on standard error; else the set-up lines
  // Matters when direct port I/O fails with EPERM: without sys_rawio the message asks for the
  // capability, with it the message blames a container, a security module or the lockdown instead.
  std::set<Capability> held = {};  // the process's capabilities
  // Kernel files below the root (path, content); a path ending in '/' is a folder.
  std::vector<std::pair<std::string, std::string>> files = {};
};

class PortAccessChoice : public testing::TestWithParam<AccessCase> {};

// Each row ends in one of two ways, a returned access or an ExitError, and both branches check
// against the same row. The row's name goes into the failure text, since all rows share these
// lines.
TEST_P(PortAccessChoice, PicksTheWayOrSaysWhatIsMissing) {
  const AccessCase& c = GetParam();
  TempDir root;
  if (!c.lockdown.empty()) put_file(root, "/sys/kernel/security/lockdown", c.lockdown);
  for (const auto& [path, content] : c.files) {
    if (path.ends_with("/"))
      std::filesystem::create_directories(root.path() + path);
    else
      put_file(root, path, content);
  }
  FakeOpeners openers;
  openers.ppdev_error = c.ppdev_error;
  openers.ppdev_step = c.ppdev_step;
  openers.ppdev_shared = c.ppdev_shared;
  openers.io.refusal = c.io_refusal;
  // 0x379 is the base 0x378 plus 1, the status register. The value differs from the 0x5F expected
  // through ppdev, so one read shows which way the port really goes, whatever the description in
  // `how` says.
  openers.io.registers[0x379] = 0x47;
  FakeCapabilities capabilities;
  capabilities.held = c.held;
  try {
    PortAccess access =
        open_port_access(PortPlace{1, 0x378, ""}, c.cable, root.path(), openers, capabilities);
    // A row that expects a refusal has an empty `how`, so it fails here if access is granted after
    // all.
    EXPECT_EQ(access.how, c.how) << c.what;
    EXPECT_EQ(access.setup_lines, c.message) << c.what;
    // Fatal, unlike the checks around it, because the port is dereferenced below.
    ASSERT_TRUE(access.port) << c.what;
    // Tests for a prefix, because the text may go on: "direct port I/O at 0378 (port claimed
    // through /dev/parport0)" still counts as direct, although a ppdev claim is held beside it.
    bool direct = c.how.rfind("direct", 0) == 0;
    EXPECT_EQ(access.through_ppdev, !direct) << c.what;
    EXPECT_EQ(access.port->read_status(), direct ? 0x47 : 0x5F) << c.what;
    // 0x37A is the base plus 2, the control register, whose pins the X1541 cable is read on. It
    // must be granted for direct access and must stay ungranted when ppdev serves the port.
    EXPECT_EQ(openers.io.granted(0x37A), direct) << c.what;
    // With direct I/O beside it, a granted ppdev claim is held as long as the access.
    EXPECT_EQ(*openers.ppdev_held, c.ppdev_error == 0) << c.what;
    // Dropping the port has to give back both the ppdev claim and the I/O grant. The rest of
    // `access` still exists here, so the release must hang on the port itself.
    access.port.reset();
    EXPECT_FALSE(*openers.ppdev_held) << c.what;
    EXPECT_FALSE(openers.io.granted(0x37A)) << c.what;
  } catch (const ExitError& e) {
    // Also catches a refusal that a row did not expect, and then prints its message, which tells
    // more than the empty string would.
    EXPECT_EQ(c.how, "") << c.what << ": refused with " << e.message();
    EXPECT_EQ(e.code(), kExitUsage) << c.what;
    EXPECT_EQ(e.message(), c.message) << c.what;
    EXPECT_FALSE(*openers.ppdev_held) << c.what << ": claim left open";
    // Counts most in the rows where direct port I/O would be granted (io_refusal 0) but another
    // driver holds the port: the run must end without having taken that way round the holder.
    EXPECT_FALSE(openers.io.granted(0x37A)) << c.what << ": direct port I/O left open";
  }
  // A refused open is recorded too, so this covers the rows without a ppdev. Each path must lie
  // below the temporary root, so that the machine's own /dev is left alone.
  for (const auto& device : openers.devices)
    EXPECT_EQ(device, root.path() + "/dev/parport0");
}

// Stands between who holds the port and what to do about it. These messages begin "Can't use"
// rather than "Can't reach", and they come even where direct port I/O would work.
const std::string kHeld = "; dubrec leaves a port alone while another driver holds it. ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PortAccessChoice, testing::Values(
    AccessCase{"C64S through ppdev", 0, 0, PpdevStep::open, false, EPERM, "", "ppdev /dev/parport0", ""},
    AccessCase{"XE1541 through ppdev beside lp", 2, 0, PpdevStep::open, true, EPERM, "",
               "ppdev /dev/parport0 (claimed shared)", ""},
    AccessCase{"ppdev preferred over direct I/O", 3, 0, PpdevStep::open, false, 0, "", "ppdev /dev/parport0", ""},
    AccessCase{"XA1541 without ppdev, as root", 3, ENOENT, PpdevStep::open, false, 0, "",
               "direct port I/O at 0378",
               "Port set-up: direct port I/O at 0378" + kNotClaimed + "/dev/parport0 is missing (load the "
               "ppdev module: modprobe ppdev; and join the group lp)" + kMeanwhile},
    AccessCase{"X1541 takes direct I/O even with ppdev", 1, 0, PpdevStep::open, false, 0, "",
               "direct port I/O at 0378 (port claimed through /dev/parport0)", ""},
    AccessCase{"X1541 without ppdev", 1, ENOENT, PpdevStep::open, false, 0, "", "direct port I/O at 0378",
               "Port set-up: direct port I/O at 0378" + kNotClaimed + "/dev/parport0 is missing (load the "
               "ppdev module: modprobe ppdev; and join the group lp)" + kMeanwhile},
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
    AccessCase{"a claim with no port behind it, as root", 0, ENXIO, PpdevStep::claim, false, 0, "",
               "direct port I/O at 0378",
               "Port set-up: direct port I/O at 0378" + kNotClaimed + "/dev/parport0 has no port behind "
               "it (load the parport_pc module: modprobe parport_pc)" + kMeanwhile},
    AccessCase{"port held by someone the kernel does not name", 0, EBUSY, PpdevStep::claim, false, EPERM, "", "",
               "Can't use LPT1 at 0378: parport0 is held by another driver or program" + kHeld +
               "End the program or unload the driver that holds it (the kernel lists them in "
               "/proc/sys/dev/parport/parport0/devices) and run dubrec again!\n"},
    AccessCase{"port held by lp, never bypassed even as root", 2, EBUSY, PpdevStep::claim, false, 0, "", "",
               "Can't use LPT1 at 0378: parport0 is held by the driver lp" + kHeld +
               "Unload lp while you record (sudo rmmod lp) and run dubrec again!\n", {Capability::sys_rawio},
               {{kBaseAddr, "888\t1912\n"}, {kDevices + "/active", "lp\n"}, {kDevices + "/lp/", ""}}},
    AccessCase{"port kept by an exclusive driver", 0, ENXIO, PpdevStep::claim, false, 0, "", "",
               "Can't use LPT1 at 0378: the driver drivecable keeps parport0 to itself" + kHeld +
               "Unload drivecable while you record (sudo rmmod drivecable) and run dubrec again!\n", {},
               {{kBaseAddr, "888\t1912\n"}, {kDevices + "/active", "none\n"}, {kDevices + "/drivecable/", ""}}},
    AccessCase{"X1541 on a port held by another program", 1, EBUSY, PpdevStep::claim, false, 0, "", "",
               "Can't use LPT1 at 0378: parport0 is held by another program (ppdev1)" + kHeld +
               "End that program and run dubrec again!\n", {Capability::sys_rawio},
               {{kBaseAddr, "888\t1912\n"}, {kDevices + "/active", "ppdev1\n"}, {kDevices + "/ppdev1/", ""}}},
    AccessCase{"not a ppdev device, no port I/O here", 0, ENOTTY, PpdevStep::claim, false, ENOSYS, "", "",
               "Can't reach LPT1 at 0378: /dev/parport0 is not a ppdev device, and direct port I/O is "
               "not available with this kernel or processor!\n"},
    AccessCase{"other failures name the step", 0, EIO, PpdevStep::claim, false, EINVAL, "", "",
               "Can't reach LPT1 at 0378: /dev/parport0 cannot be used (PPCLAIM: Input/output error), "
               "and direct port I/O was refused (Invalid argument)!\n"}));
// clang-format on

// Exclusive access is asked for only where the kernel lists no other driver on the port: a
// refused PPEXCL puts an error line into the kernel log.
TEST(PortAccess, AsksForExclusiveAccessOnlyWhereNoOtherDriverIsRegistered) {
  // The three rows are no devices/ folder at all, an empty one, and one with lp in it. Only the
  // empty one proves that nobody else is registered; a missing list proves nothing, so it counts
  // like a list with a driver.
  struct Case {
    std::vector<std::string> folders;  // below the port's devices/; none: the list is missing
    bool exclusive;
  };
  for (const Case& c : {Case{{}, false}, Case{{""}, true}, Case{{"", "lp"}, false}}) {
    TempDir root;
    for (const std::string& f : c.folders)
      std::filesystem::create_directories(root.path() + kDevices + "/" + f);
    // Written only where the list exists, so that the first row really has neither folder nor
    // file. The entry `active` must not be taken for a driver: the second row has it and still
    // expects exclusive access.
    if (!c.folders.empty()) put_file(root, kDevices + "/active", "none\n");
    FakeOpeners openers;
    openers.ppdev_error = 0;
    FakeCapabilities capabilities;
    // The returned access is dropped at once; the request stays on record in `openers.exclusive`.
    // One entry means that ppdev was asked once, with no second try in the other mode.
    open_port_access(PortPlace{1, 0x378, ""}, 0, root.path(), openers, capabilities);
    ASSERT_EQ(openers.exclusive.size(), 1u);
    EXPECT_EQ(openers.exclusive[0], c.exclusive) << c.folders.size();
  }
}

// A claim that waits for another program says so, in the words of the refusals' machine.
TEST(PortAccess, AClaimThatWaitsSaysSo) {
  TempDir root;
  FakeOpeners openers;
  openers.ppdev_error = 0;
  openers.claim_waits = true;
  FakeCapabilities capabilities;
  StringConsole console;
  // Must stand before the port is opened, because the notice is written during that call.
  // Afterwards the access is an ordinary one, with nothing about the wait in `how`.
  ConsoleSinkScope sink(console);
  PortAccess access =
      open_port_access(PortPlace{1, 0x378, ""}, 0, root.path(), openers, capabilities);
  EXPECT_EQ(access.how, "ppdev /dev/parport0");
  EXPECT_EQ(console.out, "waiting for parport0: another program holds it\n");
}

TEST(LateNotice, ComesOnceAfterItsTimeAndNotAtAllBefore) {
  // Declared outside both blocks because the callbacks refer to it, and atomic because a notice
  // may come from another thread than the one that reads the count.
  std::atomic<int> notices{0};
  {
    // The block ends long before the 1000 ms are over, so leaving it must cancel the notice rather
    // than wait for it or give it early.
    LateNotice quick(1000, [&] { ++notices; });
  }
  EXPECT_EQ(notices, 0);
  {
    LateNotice slow(20, [&] { ++notices; });
    // Ten times the 20 ms, so that a busy machine still gets the notice out, and long enough for a
    // second one to show up if the notice were repeated.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(notices, 1);
}

// A port given by hand: its base finds the kernel's port where there is one; a card that no
// kernel driver took has only direct port I/O, and nothing to claim.
TEST(PortAccess, ABaseGivenByHand) {
  TempDir root;
  put_file(root, "/proc/sys/dev/parport/parport2/base-addr", "53264\t53272\n");  // d010
  FakeOpeners openers;
  openers.ppdev_error = 0;
  FakeCapabilities capabilities;
  // The place has no LPT number (0), so the base alone must lead to the port: d010 is 53264, the
  // first number in parport2's base-addr, and that gives /dev/parport2.
  PortAccess known =
      open_port_access(PortPlace{0, 0xD010, ""}, 0, root.path(), openers, capabilities);
  EXPECT_EQ(known.how, "ppdev /dev/parport2");
  EXPECT_EQ(known.kernel_port, 2);

  openers.io.refusal = 0;
  // No base-addr file holds e000 (57344), so ppdev is not tried even though the fake would grant
  // it. `known` still holds its port meanwhile; the two do not get in each other's way.
  PortAccess unknown =
      open_port_access(PortPlace{0, 0xE000, ""}, 0, root.path(), openers, capabilities);
  EXPECT_EQ(unknown.how, "direct port I/O at e000");
  EXPECT_EQ(unknown.setup_lines,
            "Port set-up: direct port I/O at e000; no kernel driver knows this port, so there is "
            "nothing to claim.\n");
  // The one entry comes from the first call, for parport2.
  EXPECT_EQ(openers.devices.size(), 1u) << "no ppdev for a port the kernel does not know";
  unknown.port.reset();

  openers.io.refusal = EPERM;
  try {
    // Cable 2 could work through ppdev, yet the refusal must not advise loading a module or
    // joining a group, as neither helps with a port that no kernel driver knows.
    open_port_access(PortPlace{0, 0xE000, ""}, 2, root.path(), openers, capabilities);
    // Reached only if the call returned. It records a failure without throwing an ExitError, so
    // the handler below cannot swallow it.
    ADD_FAILURE() << "not refused";
  } catch (const ExitError& e) {
    EXPECT_EQ(e.message(),
              "Can't reach the port at e000: no kernel driver knows this port, so "
              "only direct port I/O reaches it, and " +
                  kNeedsRawio + "!\n");
  }
}

// A memory-mapped card (a base beyond the I/O space) is served through ppdev alone.
TEST(PortAccess, AMemoryMappedCardTakesPpdevOnly) {
  TempDir root;
  FakeOpeners openers;
  openers.ppdev_error = 0;
  // Direct port I/O would be granted if asked for, so the zero request counts below show that it
  // was ruled out by the address alone.
  openers.io.refusal = 0;
  FakeCapabilities capabilities;
  // The I/O space ends at ffff, and this base lies far above it.
  PortPlace mapped{1, 0xFE9F0000, ""};
  EXPECT_EQ(open_port_access(mapped, 3, root.path(), openers, capabilities).how,
            "ppdev /dev/parport0");
  EXPECT_EQ(openers.io.requests, 0);
  for (int32_t cable : {1, 0}) {
    // Cable 1 is refused although ppdev is granted, because it needs the control pins; cable 0
    // would be content with ppdev and is refused only because the device is missing. So each
    // message has its own single cause.
    openers.ppdev_error = cable == 1 ? 0 : ENOENT;
    try {
      open_port_access(mapped, cable, root.path(), openers, capabilities);
      ADD_FAILURE() << "not refused";
    } catch (const ExitError& e) {
      EXPECT_EQ(e.message(),
                cable == 1 ? "Can't reach LPT1 at fe9f0000: the X1541 cable is read on control "
                             "pins, which only direct port I/O can read, and its registers are "
                             "memory-mapped, beyond the reach of direct port I/O (an XE1541 or "
                             "XA1541 cable works through ppdev)!\n"
                           : "Can't reach LPT1 at fe9f0000: /dev/parport0 is missing (load the "
                             "ppdev module: modprobe ppdev; and join the group lp), and its "
                             "registers are memory-mapped, beyond the reach of direct port I/O!\n");
    }
  }
  // The count runs over all three calls, the granted one and both refusals.
  EXPECT_EQ(openers.io.requests, 0);
}

// Without access to the device file the message names the group that owns it.
TEST(PortAccess, NamesTheGroupThatOwnsTheDevice) {
  TempDir root;
  // Created by the test's own user, so its group differs from machine to machine. The expected
  // name is therefore looked up below instead of being written into the text.
  put_file(root, "/dev/parport1", "");
  struct stat st;
  ASSERT_EQ(stat((root.path() + "/dev/parport1").c_str(), &st), 0);
  group* g = getgrgid(st.st_gid);
  ASSERT_NE(g, nullptr);
  // Copied at once, because getgrgid returns a pointer into storage that a later group lookup may
  // overwrite.
  std::string name = g->gr_name;
  FakeOpeners openers;
  openers.ppdev_error = EACCES;
  FakeCapabilities capabilities;
  try {
    // LPT numbers count from 1 and the kernel's ports from 0: with no base-addr files to go by,
    // LPT2 becomes /dev/parport1.
    open_port_access(PortPlace{2, 0x278, ""}, 0, root.path(), openers, capabilities);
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
  // The second member asks for exclusive access. It plays no part yet, as a missing file already
  // fails at the open step.
  PpdevResult missing = open_ppdev({root.path() + "/dev/parport0", true, {}});
  EXPECT_FALSE(missing.port);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.step, PpdevStep::open);

  put_file(root, "/dev/parport0", "");
  // A plain file can be opened but answers the first ppdev ioctl with ENOTTY. The step shows the
  // order: exclusive access is requested before the claim, so the same file fails at `exclusive`
  // here and at `claim` in the shared request below.
  PpdevResult plain_file = open_ppdev({root.path() + "/dev/parport0", true, {}});
  EXPECT_FALSE(plain_file.port);
  EXPECT_EQ(plain_file.error, ENOTTY);
  EXPECT_EQ(plain_file.step, PpdevStep::exclusive);
  PpdevResult shared = open_ppdev({root.path() + "/dev/parport0", false, {}});
  EXPECT_EQ(shared.error, ENOTTY);
  EXPECT_EQ(shared.step, PpdevStep::claim);

  std::filesystem::create_directories(root.path() + "/dev/parport1");
  // Linux refuses to open a folder for writing with EISDIR, so this one does not get as far as an
  // ioctl.
  PpdevResult folder = open_ppdev({root.path() + "/dev/parport1", false, {}});
  EXPECT_EQ(folder.error, EISDIR);
}

// The real ppdev opener with a direct I/O that refuses, as for a user without root.
class RealPpdevFakeIo : public PortOpeners {
 public:
  // The call has to be qualified: a plain open_ppdev would find this member again and recurse
  // without end.
  PpdevResult open_ppdev(const PpdevRequest& request) override {
    return dubrec::open_ppdev(request);
  }
  IoPorts& io_ports() override { return io; }
  FakeIoPorts io;
};

struct RunResult {
  int exit_code;
  std::string out, err;
};

// The whole program on a Linux PC whose kernel files lie under `root`.
RunResult run_dubrec(const TempDir& root, std::vector<std::string> args, PortOpeners& openers) {
  FakeClock clock;
  FakeCapabilities capabilities;
  // The machine gets pointers to the clock, the openers and the capabilities, so these must
  // outlive it. The first and last are declared above it for that reason; the openers belong to
  // the caller, who can look at their records after the run.
  LinuxPc pc({root.path(), &clock, &openers, nullptr, &capabilities});
  // This scope and the console's below last until the function returns, so they cover the whole of
  // dubrec_main. Each run sets them up anew and leaves nothing for the next.
  MachineScope machine(pc);
  StringConsole console;
  ConsoleSinkScope sink(console);
  args.insert(args.begin(), "dubrec");
  // Points into the strings of `args`, so the program name had to be inserted first; a change to
  // `args` after this could leave the pointers dangling.
  std::vector<const char*> argv;
  for (auto& a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // The count leaves out the closing null pointer: for {"-xe", path} it is 3, while argv has four
  // entries.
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
  // The output name is a full path, so a '.' in the folder's name would shorten it too. The files
  // would then belong somewhere else, and an empty folder would prove nothing.
  if (out.path().find('.') != std::string::npos) GTEST_SKIP() << "the name would be cut at the '.'";
  // 888 is 0x378, which is how this PC comes to have the LPT1 at 0378 that the output names.
  put_file(root, "/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
  if (GetParam().device_file) put_file(root, "/dev/parport0", "");
  std::vector<std::string> args = GetParam().options;
  args.push_back(out.file("game"));
  RealPpdevFakeIo openers;
  RunResult r = run_dubrec(root, args, openers);
  EXPECT_EQ(r.exit_code, kExitUsage);
  // Searched for within the output, as other lines may stand around it; standard error has to
  // match exactly.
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

// A port that another driver holds ends the run before any file is touched, even with the
// right to direct port I/O.
TEST(LinuxPcRun, APortHeldByAnotherDriverEndsTheRunBeforeAnyFile) {
  TempDir root, out;
  if (out.path().find('.') != std::string::npos) GTEST_SKIP() << "the name would be cut at the '.'";
  put_file(root, kBaseAddr, "888\t1912\n");
  put_file(root, kDevices + "/active", "lp\n");
  FakeOpeners openers;
  openers.ppdev_error = EBUSY;
  openers.ppdev_step = PpdevStep::claim;
  // Direct port I/O is there for the taking, so the zero request count below shows that the run
  // ended because of the holder and not for want of another way.
  openers.io.refusal = 0;
  RunResult r = run_dubrec(root, {"-xe", out.file("game")}, openers);
  EXPECT_EQ(r.exit_code, kExitUsage);
  EXPECT_EQ(r.err, "Can't use LPT1 at 0378: parport0 is held by the driver lp" + kHeld +
                       "Unload lp while you record (sudo rmmod lp) and run dubrec again!\n");
  EXPECT_EQ(openers.io.requests, 0);
  EXPECT_TRUE(test::list_dir(out.path()).empty());
}

// After the message the Linux PC says what to check, and which ports the kernel does know.
TEST(LinuxPcMissingPort, NamesTheKernelsPortsAndWhatToCheck) {
  TempDir root;
  put_file(root, "/proc/sys/dev/parport/parport1/base-addr", "53264\t53272\n");
  put_file(root, "/proc/sys/dev/parport/parport4/base-addr", "57344\t57352\n");
  // A base of 0 is no usable address, so parport5 must be missing from the line below. parport1 is
  // offered as -lpt2, whereas parport4 has to be given by its device.
  put_file(root, "/proc/sys/dev/parport/parport5/base-addr", "0\n");
  LinuxPc pc({root.path()});
  EXPECT_EQ(pc.missing_port_lines(1),
            "The kernel knows parport1 at d010 (-lpt2), parport4 at e000 (-a /dev/parport4). "
            "Check that the card is seen (lspci -v) and which ports parport_pc took (dmesg | grep "
            "parport); load it for a card it left with the card's I/O ranges (sudo modprobe "
            "parport_pc io=0xBASE io_hi=0xBASE_HI), or give the port by hand: -a BASE.\n");
  // Only a parport device with a known base gives an address. One without kernel files and a
  // device of another kind both give 0.
  EXPECT_EQ(pc.device_base("/dev/parport4"), 0xE000u);
  EXPECT_EQ(pc.device_base("/dev/parport3"), 0u);
  EXPECT_EQ(pc.device_base("/dev/lp0"), 0u);
}

// The program as it ships, on this machine: without a parallel port it stops at the BIOS
// table, before any file.
TEST(DubrecOnThisPc, WithoutAParallelPort) {
  // Reads the real machine from "/", the same place the program looks. Entry 0 is LPT1; where it
  // has a base, the program would go on to the port instead of stopping.
  if (read_linux_lpt_table("/")[0] != 0) GTEST_SKIP() << "this machine has LPT1";
  TempDir dir;
  test::ProcessOptions opts;
  // "game" is a relative name, so output files would land in this folder, where the last check
  // looks for them.
  opts.cwd = dir.path();
  test::ProcessResult r = test::run_process({DUBREC_BIN, "game"}, opts);
  EXPECT_EQ(r.exit_code, 1);
  // Only the first line is compared, since the advice after it depends on the machine. Without a
  // newline, npos + 1 wraps to 0, the piece is empty and the check fails as it should.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "LPT1 doesn't exist on your machine!\n");
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

}  // namespace
}  // namespace dubrec
