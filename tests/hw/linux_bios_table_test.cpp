/*
 * Checks that parallel port addresses from the kernel's files land in the right LPT slots, using
 * small file trees under a temporary root in place of the real /proc. A table case writes its
 * files, calls read_linux_lpt_table and compares the result slot by slot; two separate tests cover
 * folders standing where files belong and a root that ends in a slash. The number in the parport
 * name picks the slot, so an absent port leaves a 0 and does not shift those after it.
 */
#include "hw/linux/bios_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hw/linux_fakes.h"

namespace dubrec {
namespace {

using test::put_file;
using test::TempDir;

// The number is zero-based, so parport0 is LPT1. The leading slash lets the path be appended
// directly to the root.
std::string base_addr(int n) {
  return "/proc/sys/dev/parport/parport" + std::to_string(n) + "/base-addr";
}

struct TableCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // path below the root, content
  BiosLptTable expected;
};

class LinuxLptTable : public testing::TestWithParam<TableCase> {};

TEST_P(LinuxLptTable, FromTheKernelsFiles) {
  TempDir root;
  for (const auto& [path, content] : GetParam().files)
    put_file(root, path, content);
  BiosLptTable table = read_linux_lpt_table(root.path());
  for (int i = 0; i < kLptCount; ++i)
    EXPECT_EQ(table[i], GetParam().expected[i]) << GetParam().what << ", LPT" << i + 1;
}

// Here parport1 comes before parport0, so filling slots in line order would swap 0x278 and 0x378.
// The second parport0 range must not replace the first: slot 0 stays 0x378, not 0x778.
const char kIoports[] =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0040-0043 : timer0\n"
    "  0278-027a : parport1\n"
    "  0378-037a : parport0\n"
    "  0778-077a : parport0\n"  // the ECP registers of the same port
    "d000-dfff : PCI Bus 0000:02\n"
    "  d010-d017 : parport2\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LinuxLptTable, testing::Values(
    TableCase{"no parallel port", {}, {0, 0, 0, 0}},
    TableCase{"LPT1", {{base_addr(0), "888\t1912\n"}}, {0x378, 0, 0, 0}},
    TableCase{"several ports",
              {{base_addr(0), "888\t1912\n"}, {base_addr(1), "632\t1656\n"}, {base_addr(3), "53264\n"}},
              {0x378, 0x278, 0, 0xD010}},
    TableCase{"malformed base-addr files",
              {{base_addr(0), "0x378\n"}, {base_addr(1), "\n"}, {base_addr(3), "-888\n"}},
              {0, 0, 0, 0}},
    // A card the kernel reaches through memory-mapped I/O.
    TableCase{"a base beyond the I/O space", {{base_addr(0), "4271833088\t0\n"}},
              {0xFE9F0000, 0, 0, 0}},
    TableCase{"a base of 0 means absent", {{base_addr(0), "0\t0\n"}}, {0, 0, 0, 0}},
    TableCase{"/proc/ioports when sysfs is silent", {{"/proc/ioports", kIoports}},
              {0x378, 0x278, 0xD010, 0}},
    TableCase{"sysfs first, /proc/ioports for the rest",
              {{base_addr(0), "956\n"}, {base_addr(1), "junk\n"}, {"/proc/ioports", kIoports}},
              {0x3BC, 0x278, 0xD010, 0}},
    // As seen by a user other than root, the kernel hides the addresses.
    TableCase{"hidden /proc/ioports", {{"/proc/ioports", "  0000-0000 : parport0\n"}}, {0, 0, 0, 0}},
    TableCase{"malformed /proc/ioports",
              {{"/proc/ioports",
                "0378-037a: parport0\n0378 : parport1\nzz-37a : parport2\n037a-0378 : parport3\n"
                "  0378-037a : parport00\n\n:\n - : \n"}},
              {0, 0, 0, 0}},
    TableCase{"/proc/ioports without a final newline", {{"/proc/ioports", "  0278-027a : parport0"}},
              {0x278, 0, 0, 0}}));
// clang-format on

TEST(LinuxLptTable, UnreadableFilesGiveZero) {
  TempDir root;
  // Linux lets a directory be opened for reading, but the read itself fails, so this reaches a
  // different failure than a missing file.
  std::filesystem::create_directories(root.path() + base_addr(0));  // a folder, not a file
  std::filesystem::create_directories(root.path() + "/proc/ioports");
  EXPECT_EQ(read_linux_lpt_table(root.path()), (BiosLptTable{0, 0, 0, 0}));
}

TEST(LinuxLptTable, RootWithTrailingSlash) {
  TempDir root;
  // The second number may be absent: 888 alone still gives 0x378.
  put_file(root, base_addr(0), "888\n");
  EXPECT_EQ(read_linux_lpt_table(root.path() + "/")[0], 0x378);
}

}  // namespace
}  // namespace dubrec
