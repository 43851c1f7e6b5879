// Output files that cannot be had or written: each ends with its message and exit code 2,
// and leaves nothing behind but what was there. And one that is a named pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "faults/fault_rig.h"
#include "support/full_device.h"

namespace dubrec::test {
namespace {

const std::string kPrompt = "TAP file X.TAP already exists!\nOverwrite? (Y/N) ";

struct OutputFault {
  const char* name;
  void (*prepare)(const TempDir&);
  std::string arg;
  std::optional<std::string> answer;
  std::string err;
  bool reaches_capture;  // the recording runs before the failure shows
  testing::AssertionResult (*left)(const TempDir&);
  bool root_bypasses = false;
};
void PrintTo(const OutputFault& c, std::ostream* os) {
  *os << c.name;
}

void nothing(const TempDir&) {}

void read_only_folder(const TempDir& dir) {
  mkdir(dir.file("ro").c_str(), 0555);
}
void folder_named_like_the_output(const TempDir& dir) {
  mkdir(dir.file("X.TAP").c_str(), 0755);
}
void full_device(const TempDir& dir) {
  place_full_device(dir.file("X.TAP"));
}

testing::AssertionResult folder_empty(const TempDir& dir) {
  auto names = list_dir(dir.path());
  if (!names.empty()) return testing::AssertionFailure() << "left " << names.front();
  if (file_exists("/proc/dubrec-fault.TAP")) return testing::AssertionFailure() << "in /proc";
  return testing::AssertionSuccess();
}
testing::AssertionResult read_only_folder_empty(const TempDir& dir) {
  if (list_dir(dir.path()) != std::vector<std::string>{"ro"} || !list_dir(dir.file("ro")).empty())
    return testing::AssertionFailure() << "something was created";
  return testing::AssertionSuccess();
}
testing::AssertionResult folder_untouched(const TempDir& dir) {
  if (list_dir(dir.path()) != std::vector<std::string>{"X.TAP"} ||
      !std::filesystem::is_directory(dir.file("X.TAP")) || !list_dir(dir.file("X.TAP")).empty())
    return testing::AssertionFailure() << "the folder X.TAP changed";
  return testing::AssertionSuccess();
}
testing::AssertionResult full_device_untouched(const TempDir& dir) {
  if (list_dir(dir.path()) != std::vector<std::string>{"X.TAP"} ||
      !is_full_device(dir.file("X.TAP")))
    return testing::AssertionFailure() << "X.TAP changed";
  return testing::AssertionSuccess();
}

class OutputFaults : public testing::TestWithParam<OutputFault> {};

TEST_P(OutputFaults, EndWithCode2AndLeaveWhatWasThere) {
  const OutputFault& c = GetParam();
  if (c.root_bypasses && running_as_root())
    GTEST_SKIP() << "root writes into a read-only folder; the /proc case stands in for it";
  TempDir dir;
  c.prepare(dir);
  ProcessResult r = run_process(sim_command({}, {c.arg}), in_dir(dir, c.answer));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, c.err);
  // A write failure is only known once the file is written, after the capture; it is
  // never reported as a success.
  EXPECT_EQ(r.out.find("Pulses recorded = ") != std::string::npos, c.reaches_capture) << r.out;
  EXPECT_EQ(r.out.find("Press any key"), std::string::npos) << r.out;
  EXPECT_TRUE(c.left(dir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFaults,
    testing::Values(
        // Not even root can create a file in /proc.
        OutputFault{"system_folder", nothing, "/proc/dubrec-fault", "",
                    "Couldn't open output file /proc/dubrec-fault.TAP!\n", false, folder_empty},
        OutputFault{"read_only_folder", read_only_folder, "ro/out", "",
                    "Couldn't open output file ro/out.TAP!\n", false, read_only_folder_empty, true},
        OutputFault{"output_is_a_folder", folder_named_like_the_output, "X", "y\n",
                    kPrompt + "Couldn't open output file X.TAP!\n", false, folder_untouched},
        OutputFault{"full_device", full_device, "X", "y\n",
                    kPrompt + "Couldn't write output file X.TAP!\n", true, full_device_untouched}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening a named pipe for reading waits for a writer; the question must come all the same.
TEST(OutputFault, NamedPipeIsAskedAboutWithoutWaitingForAWriter) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("X.TAP").c_str(), 0644), 0);
  ChildProcess child(sim_command({}, {"X"}), in_dir(dir, "n\n"));
  ProcessResult r = child.wait(std::chrono::seconds(30));
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal;
  EXPECT_EQ(r.err, kPrompt);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"X.TAP"});
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("X.TAP")));
}

}  // namespace
}  // namespace dubrec::test
