// The option pass and the recording run up to the allocation of the capture buffer, with
// argument lists made of the input (split at NUL bytes). The simulated PC has no memory to
// give, so no capture runs; the run works in a temporary folder of its own, in which a
// recording "old.TAP" always exists and must never change (the answer to the overwrite
// prompt is the end of input).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/exit_error.h"
#include "flow/options.h"
#include "flow/run.h"
#include "fuzz_check.h"
#include "hw/console.h"
#include "hw/sim/sim_pc.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxArgs = 64;
const char kOldName[] = "old.TAP";
const char kOldContent[] = "OLD";
const char kBanner[] =
    "\ndubrec - Commodore TAP file Generator with alignment gfx v0.01"
    "\n !!! WARNING !!! EXPERIMENTAL !!! USE AT YOUR OWN RISK !!!\n\n";

fs::path work_dir;

void remove_work_dir() {
  std::error_code ec;
  fs::remove_all(work_dir, ec);
}

std::vector<std::string> split_at_nul(const uint8_t* data, size_t size) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(char(data[i]));
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool starts_with_any(const std::string& text, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes)
    if (text.rfind(p, 0) == 0) return true;
  return false;
}

// The exits that can come before the capture, each with its own message.
void check_ending(int code, const std::string& err) {
  switch (code) {
    case dubrec::kExitOk:
      FUZZ_CHECK(err == "TAP file old.TAP already exists!\nOverwrite? (Y/N) ", "err: %s",
                 err.c_str());
      break;
    case dubrec::kExitUsage:
      FUZZ_CHECK(
          err == dubrec::usage_text() ||
              (err.rfind("LPT", 0) == 0 && err.ends_with(" doesn't exist on your machine!\n")) ||
              err == "Option -u needs a file name!\n" ||
              err == "Illegal dry run time: give seconds from 1 to 3600!\n" ||
              err == "Illegal number of passes: give 1 to 9, or auto!\n" ||
              err ==
                  "Illegal port: give an I/O base in hex (such as d010) or a device file "
                  "(such as /dev/parport4)!\n",
          "err: %s", err.c_str());
      break;
    case dubrec::kExitOutputFile:
      FUZZ_CHECK(starts_with_any(err, {"Output file name too long", "Couldn't open output file "}),
                 "err: %s", err.c_str());
      break;
    case dubrec::kExitBuffer:
      FUZZ_CHECK(
          err == "Illegal Buffersize spezified!\n" || err == "Couldn't allocate buffer memory!\n",
          "err: %s", err.c_str());
      break;
    default:
      FUZZ_CHECK(false, "exit code %d, err: %s", code, err.c_str());
  }
}

// Only old.TAP, unchanged, and after a failed allocation the empty file that was opened (a
// dry run opens none).
void check_and_clear_folder(int code, const std::string& err, bool dry_run) {
  bool allocation_failed =
      code == dubrec::kExitBuffer && err.rfind("Couldn't allocate", 0) == 0 && !dry_run;
  int created = 0;
  for (const auto& entry : fs::directory_iterator(work_dir)) {
    if (entry.path().filename() == kOldName) continue;
    FUZZ_CHECK(entry.is_regular_file() && fs::file_size(entry.path()) == 0, "unexpected %s",
               entry.path().c_str());
    ++created;
    fs::remove(entry.path());
  }
  FUZZ_CHECK(created == (allocation_failed ? 1 : 0), "%d files created, exit %d", created, code);
  FUZZ_CHECK(read_whole(work_dir / kOldName) == kOldContent, "old.TAP changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/dubrec-fuzz-XXXXXX";
  if (!mkdtemp(templ.data()) || chdir(templ.c_str()) != 0) {
    std::perror("dubrec fuzz: temporary folder");
    std::abort();
  }
  work_dir = templ;
  std::atexit(remove_work_dir);
  std::ofstream(work_dir / kOldName, std::ios::binary) << kOldContent;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = split_at_nul(data, size);
  if (args.size() > kMaxArgs) return -1;
  // A name with a folder in it could reach outside the temporary folder.
  for (const std::string& a : args)
    if (a.find('/') != std::string::npos) return -1;

  std::vector<const char*> argv{"dubrec"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);

  dubrec::SimPc pc;
  pc.set_memory_limit(0);
  dubrec::MachineScope machine(pc);
  dubrec::StringConsole console;  // empty input: the overwrite prompt reads its end
  int code;
  {
    dubrec::ConsoleSinkScope sink(console);
    code = dubrec::dubrec_main(int(argv.size()) - 1, argv.data());
  }
  FUZZ_CHECK(console.out.rfind(kBanner, 0) == 0, "out: %s", console.out.c_str());
  FUZZ_CHECK(console.out.find("Press <PLAY>") == std::string::npos, "a capture started");
  check_ending(code, console.err);
  check_and_clear_folder(code, console.err, console.out.find("Dry run: ") != std::string::npos);
  return 0;
}
