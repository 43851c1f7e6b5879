// The CPU choice on a PC without an isolated CPU: the candidates from the kernel's
// /proc/interrupts (fake trees under a temporary root), the reason the set-up line gives,
// and the dry run's account.
#include "hw/linux/cpu_choice.h"

#include <gtest/gtest.h>

#include "hw/linux/device_interrupts.h"
#include "hw/linux_fakes.h"

namespace dubrec {
namespace {

using test::put_file;
using test::TempDir;

// The leading slash matters, as put_file joins root and path without adding a separator.
const std::string kInterrupts = "/proc/interrupts";

// A /proc/interrupts of four CPUs as a virtual machine writes it: device lines with numbers,
// then the kernel's own, which every CPU takes.
std::string interrupts_text(const std::string& device_lines) {
  // The local timer counts are large on all four CPUs, so counting them as device interrupts would
  // leave no CPU free of them. ERR and MIS carry one number instead of four, yet the cases built
  // on this text expect no malformed lines from them.
  return "           CPU0       CPU1       CPU2       CPU3       \n"
         " 24:          0          0          0          0  IO-APIC   5-edge      ACPI:Ged\n" +
         device_lines +
         "NMI:          0          0          0          0   Non-maskable interrupts\n"
         "LOC:     206194     164039     163067     657202   Local timer interrupts\n"
         "RES:        912        803        777       1204   Rescheduling interrupts\n"
         "CAL:       4120       3977       4011       3890   Function call interrupts\n"
         "TLB:         61         54         49         77   TLB shootdowns\n"
         "ERR:          0\n"
         "MIS:          0\n";
}

// The whole count sits in the fourth column, so CPU 3 is the one left out. The line's number, 36,
// also ties it to /proc/irq/36/smp_affinity_list in the case where the interrupt has moved: with
// the list at 1, the 72716 no longer counts against CPU 3.
const std::string kNetOnCpu3 =
    " 36:          0          0          0      72716 PCI-MSIX-0000:00:02.0   1-edge      "
    "virtio1-req.0\n";
const std::string kDiskOnCpu0 =
    " 42:       4496          0          0          0 PCI-MSIX-0000:00:04.0   2-edge      "
    "virtio3-tx\n";

struct ChoiceCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<int> allowed;
  std::vector<int> candidates;
  // Pairs of CPU number and summed count, in CPU order. CPUs outside the allowed list do not
  // appear here, and a sole allowed CPU is kept as candidate even with 72716 interrupts, so
  // nothing is left out then.
  std::vector<std::pair<int, uint64_t>> left_out;
  // Counts lines that were skipped as unreadable: a number such as 1x0, a line with fewer counts
  // than the heading has CPUs, and text without a colon make 3 in the malformed case.
  int malformed;
  // Empty when there was no choice to make, that is with one allowed CPU or none. A plain "not
  // probed" means the interrupt counts could not be used at all, while "no device interrupts, not
  // probed" means they were read and left several CPUs free.
  std::string reason;  // before any probe
};

class CpuCandidates : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CpuCandidates, FromTheDeviceInterrupts) {
  const ChoiceCase& c = GetParam();
  TempDir root;
  for (const auto& [path, content] : c.files)
    put_file(root, path, content);
  CpuChoice choice = choose_by_interrupts(c.allowed, read_device_interrupts(root.path()));
  EXPECT_EQ(choice.candidates, c.candidates) << c.what;
  EXPECT_EQ(choice.left_out, c.left_out) << c.what;
  EXPECT_EQ(choice.malformed_lines, c.malformed) << c.what;
  // Until a probe has run, the last candidate is the provisional choice: candidates 0, 1, 2 give
  // CPU 2. With no candidate the CPU is -1.
  EXPECT_EQ(choice.cpu, c.candidates.empty() ? -1 : c.candidates.back()) << c.what;
  EXPECT_EQ(choice_reason(choice), c.reason) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CpuCandidates, testing::Values(
    ChoiceCase{"device lines on one CPU: the others are candidates, the local timer does not count",
               {{kInterrupts, interrupts_text(kNetOnCpu3)}},
               {0, 1, 2, 3}, {0, 1, 2}, {{3, 72716}}, 0, "no device interrupts, not probed"},
    ChoiceCase{"device lines on two CPUs, counts summed per CPU",
               {{kInterrupts, interrupts_text(kNetOnCpu3 + kDiskOnCpu0 +
                 " 43:         10          0          0          0  PCI-MSIX  3-edge  virtio3-event\n")}},
               {0, 1, 2, 3}, {1, 2}, {{0, 4506}, {3, 72716}}, 0, "no device interrupts, not probed"},
    ChoiceCase{"device lines on every CPU: the fewest",
               {{kInterrupts, interrupts_text(
                 " 36:         50         12          7         90  PCI-MSIX  1-edge  nvme0q1\n")}},
               {0, 1, 2, 3}, {2}, {{0, 50}, {1, 12}, {3, 90}}, 0, "fewest device interrupts"},
    ChoiceCase{"no device interrupts anywhere",
               {{kInterrupts, interrupts_text("")}},
               {0, 1, 2, 3}, {0, 1, 2, 3}, {}, 0, "no device interrupts, not probed"},
    ChoiceCase{"CPUs not allowed by taskset are no candidates",
               {{kInterrupts, interrupts_text(kNetOnCpu3)}},
               {1, 3}, {1}, {{3, 72716}}, 0, "the only one without device interrupts"},
    ChoiceCase{"a single allowed CPU: nothing to choose",
               {{kInterrupts, interrupts_text(kNetOnCpu3)}},
               {3}, {3}, {}, 0, ""},
    ChoiceCase{"a malformed line is left out, the others still count",
               {{kInterrupts, interrupts_text(
                 " 37:          0        1x0          0          0  PCI-MSIX  0-edge  virtio2\n"
                 " 38:          0         40\n" + kNetOnCpu3 + "garbage\n")}},
               {0, 1, 2, 3}, {0, 1, 2}, {{3, 72716}}, 3, "no device interrupts, not probed"},
    ChoiceCase{"a line moved off its CPU since (smp_affinity_list) no longer counts there",
               {{kInterrupts, interrupts_text(kNetOnCpu3 + kDiskOnCpu0)},
                {"/proc/irq/36/smp_affinity_list", "1\n"},
                {"/proc/irq/42/smp_affinity_list", "0-3\n"}},
               {0, 1, 2, 3}, {1, 2, 3}, {{0, 4496}}, 0, "no device interrupts, not probed"},
    ChoiceCase{"offline CPUs have no column: the counts go to the CPUs the heading names",
               {{kInterrupts,
                 "           CPU0       CPU2       CPU3\n"
                 " 36:          0        500          0  PCI-MSIX  1-edge  virtio1-req.0\n"
                 "LOC:        100        100        100  Local timer interrupts\n"}},
               {0, 2, 3}, {0, 3}, {{2, 500}}, 0, "no device interrupts, not probed"},
    ChoiceCase{"no /proc/interrupts: every allowed CPU is a candidate",
               {}, {0, 1, 2, 3}, {0, 1, 2, 3}, {}, 0, "not probed"},
    ChoiceCase{"a heading that is not one of CPUs: nothing believed",
               {{kInterrupts, "IRQ  CPU0  CPU1\n 36:  0  72716  PCI-MSIX  virtio1\n"}},
               {0, 1}, {0, 1}, {}, 0, "not probed"},
    ChoiceCase{"no CPU allowed", {{kInterrupts, interrupts_text(kNetOnCpu3)}}, {}, {}, {}, 0, ""}));
// clang-format on

ProbeFigures seen(int cpu, uint64_t blind_us) {
  // Builds figures for a 2 s probe in which only the blind time matters to the choice. The last
  // field is in nanoseconds, so 300 us becomes 300000; the longest gap stays at 10 us for all
  // CPUs, so it cannot decide between them.
  return {cpu, 2000000000, 50000000, blind_us / 10, 0, 10000, blind_us * 1000};
}

TEST(CpuChoice, TheProbeTakesTheLeastBlindCandidate) {
  // The position in the list is the CPU number: CPU 0 has 4496 and CPU 5 has 72716, which leaves 1
  // to 4 as candidates.
  DeviceInterrupts interrupts{true, {4496, 0, 0, 0, 0, 72716}, 0};
  CpuChoice choice = choose_by_interrupts({0, 1, 2, 3, 4, 5}, interrupts);
  ASSERT_EQ(choice.candidates, (std::vector<int>{1, 2, 3, 4}));
  // CPU 2 wins with 300 us blind against 900 and 500. CPU 4 has default figures, meaning its probe
  // measured nothing; it must not win with its zero blind time, nor count among the probed, hence
  // 3 and not 4.
  choose_by_probe(choice, {seen(1, 900), seen(2, 300), seen(3, 500), ProbeFigures{4}});
  EXPECT_EQ(choice.cpu, 2);
  EXPECT_EQ(choice.probed, 3);
  EXPECT_EQ(choice_reason(choice), "no device interrupts, quietest of 3 probed");
}

TEST(CpuChoice, AProbeThatSawNothingKeepsTheLastCandidate) {
  CpuChoice choice = choose_by_interrupts({0, 1, 2}, DeviceInterrupts{true, {9, 0, 0}, 0});
  // Neither probe measured anything, so the provisional CPU 2 stands and the reason must not claim
  // a comparison.
  choose_by_probe(choice, {ProbeFigures{1}, ProbeFigures{2}});
  EXPECT_EQ(choice.cpu, 2);
  EXPECT_EQ(choice_reason(choice), "no device interrupts, not probed");
}

// The claim switched the port's ACK interrupt on: its CPUs are left out, where others remain,
// even though its count is still 0 before the tape plays.
TEST(CpuChoice, LeavesOutTheCpusThatServeThePortsInterrupt) {
  // All device counts are zero, so whatever is left out below is due to the port's interrupt
  // alone.
  DeviceInterrupts quiet{true, {0, 0, 0, 0}, 0};
  CpuChoice choice = choose_by_interrupts({0, 1, 2, 3}, quiet, PortInterrupt{7, {3}});
  EXPECT_EQ(choice.candidates, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(choice.left_out_for_port, (std::vector<int>{3}));
  // The provisional choice is taken after the port's CPU is removed, so it moves from 3 to 2.
  EXPECT_EQ(choice.cpu, 2);

  // An interrupt may be served by several CPUs, and all of them go as long as another allowed CPU
  // remains.
  CpuChoice two = choose_by_interrupts({0, 1, 2, 3}, quiet, PortInterrupt{7, {2, 3}});
  EXPECT_EQ(two.candidates, (std::vector<int>{0, 1}));

  // Where it reaches every CPU the program may use, the capture cannot keep off it.
  CpuChoice only = choose_by_interrupts({3}, quiet, PortInterrupt{7, {3}});
  EXPECT_EQ(only.candidates, (std::vector<int>{3}));
  EXPECT_TRUE(only.left_out_for_port.empty());
  // Which CPUs serve it is not known: nothing to leave out.
  CpuChoice unknown = choose_by_interrupts({0, 1}, quiet, PortInterrupt{7, {}});
  // An empty CPU list means unknown, so both allowed CPUs stay in the choice.
  EXPECT_EQ(unknown.candidates, (std::vector<int>{0, 1}));

  // The account must tell the two outcomes apart: CPU 3 avoided here, and CPU 3 shared with the
  // capture below, where it was the sole allowed CPU.
  EXPECT_NE(choice_lines(choice).find("Port interrupt: the port's IRQ 7 is served by CPU 3: not "
                                      "used (left out of the choice).\n"),
            std::string::npos)
      << choice_lines(choice);
  EXPECT_NE(choice_lines(only).find("Port interrupt: the port's IRQ 7 is served by CPU 3, the "
                                    "capture's own.\n"),
            std::string::npos)
      << choice_lines(only);
}

TEST(CpuChoice, TheDryRunsAccount) {
  CpuChoice choice =
      choose_by_interrupts({0, 1, 2, 3}, DeviceInterrupts{true, {4496, 0, 0, 66}, 1});
  // The two probes ran for different times, so the account divides blind time by each probe's own
  // length: 67480000 of 2000000000 ns is 3.374%, and 9120000 of 1000000000 ns is 0.912%. CPU 2 is
  // the quieter by either measure. The third figure does not appear in the text.
  choose_by_probe(choice, {{1, 2000000000, 60000000, 2363, 9, 4041000, 67480000},
                           {2, 1000000000, 30000000, 1201, 0, 95000, 9120000}});
  // Compares the complete text, so a change in wording, column width or line order fails here. No
  // port interrupt was given, and accordingly no line mentions one.
  EXPECT_EQ(
      choice_lines(choice),
      "Device interrupts since start-up, CPUs left out: CPU 0 (4496), CPU 3 (66).\n"
      "Device interrupts: 1 line of /proc/interrupts could not be read.\n"
      "CPU probe (blind spots: gaps over one TAP unit between two readings of the clock):\n"
      "  CPU   1:   2363 blind spots,    9 over 100 us, the longest    4041 us, blind  3.374% "
      "of 2.0 s.\n"
      "  CPU   2:   1201 blind spots,    0 over 100 us, the longest      95 us, blind  0.912% "
      "of 1.0 s.\n"
      "A recording would run on CPU 2 (no device interrupts, quietest of 2 probed).\n");
}

}  // namespace
}  // namespace dubrec
