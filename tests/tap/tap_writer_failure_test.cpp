// A failed write, position query, seek or close of the output file is reported, the file is
// closed all the same, and nothing crashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "support/hex_dump.h"
#include "support/process.h"
#include "tap/synth_capture.h"
#include "tap/tap_files.h"
#include "tap/tap_writer.h"

namespace dubrec {
namespace {

using test::entry_bytes;
using test::pulse_count_of;
using test::SettingsGuard;
using test::TempDir;

constexpr uint32_t kC64Pal = 123156;
// Far more than the writer buffers at once: the output goes out in several writes.
constexpr size_t kLargeCapture = 4'000'000;

// --- real files that cannot be written ---

struct FileCase {
  const char* name;
  bool read_only;  // an existing file opened "rb"; else /dev/full opened "wb"
  size_t capture_entries;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class UnwritableFile : public testing::TestWithParam<FileCase> {};

TEST_P(UnwritableFile, IsAFailure) {
  const FileCase& c = GetParam();
  TempDir dir;
  std::vector<uint8_t> capture = test::realistic_capture(c.capture_entries, 3);
  std::string path = c.read_only ? dir.file("existing.tap") : "/dev/full";
  if (c.read_only) test::write_file(path, "old");

  SettingsGuard guard;
  for (int32_t version : {0, 1, 2}) {
    tapvers = version;
    std::FILE* out = std::fopen(path.c_str(), c.read_only ? "rb" : "wb");
    if (!out) GTEST_SKIP() << "cannot open " << path;
    EXPECT_FALSE(write_tap_file(out, capture.data(), pulse_count_of(capture), kC64Pal, 0, 0))
        << "version " << version;
  }
  if (c.read_only) {
    EXPECT_EQ(test::read_file(path), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UnwritableFile,
                         testing::Values(FileCase{"DevFullOnePulse", false, 3},
                                         FileCase{"DevFullLarge", false, kLargeCapture},
                                         FileCase{"ReadOnlyOnePulse", true, 3},
                                         FileCase{"ReadOnlyLarge", true, kLargeCapture}),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           return info.param.name;
                         });

TEST(UnwritableFile, NoStreamIsAFailure) {
  std::vector<uint8_t> capture = entry_bytes({0x8000, 0x7E2F, 0x7000});
  EXPECT_FALSE(write_tap_file(nullptr, capture.data(), 1, kC64Pal, 0, 0));
}

// --- a stream that fails exactly where it is told to ---

struct Faults {
  int64_t write_fails_past = -1;  // a write that would take the stream past this many bytes
  bool rewrite_fails = false;     // a write over bytes already written: the length patch
  bool tell_fails = false;        // the position query
  bool seek_fails = false;        // a seek to an absolute offset
  bool close_fails = false;
};

// An in-memory file behind a stdio stream (fopencookie), with faults on demand, that records
// how it was used.
class FaultyFile {
 public:
  explicit FaultyFile(Faults faults) : faults_(faults) {}

  std::FILE* open() {
    cookie_io_functions_t io{&FaultyFile::read, &FaultyFile::write, &FaultyFile::seek,
                             &FaultyFile::close};
    return fopencookie(this, "wb", io);
  }

  const std::string& bytes() const { return bytes_; }
  const std::vector<int64_t>& seeks() const { return seeks_; }
  int closes() const { return closes_; }
  bool write_failed() const { return write_failed_; }
  // Bytes written after the first failed write.
  int64_t offered_after_failure() const { return offered_after_failure_; }
  // Whether bytes already written (the length field) were written over after the failure.
  bool rewrote_after_failure() const { return rewrote_after_failure_; }

 private:
  static ssize_t read(void*, char*, size_t) { return -1; }

  static ssize_t write(void* cookie, const char* data, size_t size) {
    auto* f = static_cast<FaultyFile*>(cookie);
    // The fault is transient: later writes go through, so a writer that went on after the
    // failure would be seen here.
    if (f->write_failed_) {
      f->offered_after_failure_ += int64_t(size);
      if (size_t(f->pos_) < f->bytes_.size()) f->rewrote_after_failure_ = true;
    }
    bool past_limit = !f->write_failed_ && f->faults_.write_fails_past >= 0 &&
                      f->pos_ + int64_t(size) > f->faults_.write_fails_past;
    bool rewrite =
        !f->write_failed_ && f->faults_.rewrite_fails && size_t(f->pos_) < f->bytes_.size();
    if (past_limit || rewrite) {
      f->write_failed_ = true;
      return -1;
    }
    if (f->bytes_.size() < size_t(f->pos_) + size) f->bytes_.resize(size_t(f->pos_) + size);
    f->bytes_.replace(size_t(f->pos_), size, data, size);
    f->pos_ += int64_t(size);
    return ssize_t(size);
  }

  static int seek(void* cookie, off64_t* offset, int whence) {
    auto* f = static_cast<FaultyFile*>(cookie);
    if (whence == SEEK_CUR) {
      if (f->faults_.tell_fails) return -1;
      f->pos_ += *offset;
    } else if (whence == SEEK_SET) {
      f->seeks_.push_back(*offset);
      if (f->faults_.seek_fails) return -1;
      f->pos_ = *offset;
    } else {
      f->pos_ = int64_t(f->bytes_.size()) + *offset;
    }
    *offset = f->pos_;
    return 0;
  }

  static int close(void* cookie) {
    auto* f = static_cast<FaultyFile*>(cookie);
    ++f->closes_;
    return f->faults_.close_fails ? -1 : 0;
  }

  Faults faults_;
  std::string bytes_;
  int64_t pos_ = 0;
  std::vector<int64_t> seeks_;
  int closes_ = 0;
  bool write_failed_ = false;
  int64_t offered_after_failure_ = 0;
  bool rewrote_after_failure_ = false;
};

struct FaultCase {
  const char* name;
  Faults faults;
  size_t capture_entries;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamFault : public testing::TestWithParam<FaultCase> {};

// The size of the file that `capture` gives without faults.
size_t full_size(const std::vector<uint8_t>& capture) {
  FaultyFile file(Faults{});
  EXPECT_TRUE(write_tap_file(file.open(), capture.data(), pulse_count_of(capture), kC64Pal, 0, 0));
  return file.bytes().size();
}

TEST_P(StreamFault, IsReportedAndTheStreamClosed) {
  const FaultCase& c = GetParam();
  std::vector<uint8_t> capture = test::realistic_capture(c.capture_entries, 5);
  SettingsGuard guard;
  for (int32_t version : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    tapvers = version;
    FaultyFile file(c.faults);
    std::FILE* out = file.open();
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(write_tap_file(out, capture.data(), pulse_count_of(capture), kC64Pal, 0, 0));
    EXPECT_EQ(file.closes(), 1);
    if (file.write_failed()) {
      // The writer stops at the first failed write: what still reaches the file after it is
      // what it had already handed to stdio, at most one buffer, not the rest of the file.
      EXPECT_LE(file.offered_after_failure(), int64_t(TapWriter::kBufferSize + 65536));
      EXPECT_FALSE(file.rewrote_after_failure()) << "the length was patched after a failure";
      if (c.capture_entries == kLargeCapture) {
        ASSERT_GT(full_size(capture), 3 * TapWriter::kBufferSize) << "the check above needs it";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StreamFault,
    testing::Values(FaultCase{"FirstWrite", {.write_fails_past = 0}, 3},
                    FaultCase{"LengthPatch", {.rewrite_fails = true}, 3},
                    FaultCase{"LengthPatchAfterLargeFile", {.rewrite_fails = true}, kLargeCapture},
                    FaultCase{"WriteMidway", {.write_fails_past = 100'000}, kLargeCapture},
                    FaultCase{"PositionQuery", {.tell_fails = true}, 3},
                    FaultCase{"Seek", {.seek_fails = true}, 3},
                    FaultCase{"Close", {.close_fails = true}, 3},
                    FaultCase{"CloseAfterLargeFile", {.close_fails = true}, kLargeCapture}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The same stream without faults: the whole file arrives, with one seek, back to offset 16.
TEST(StreamFault, NoFaultWritesTheFileWithOneSeek) {
  std::vector<uint8_t> capture = test::realistic_capture(kLargeCapture, 5);
  TempDir dir;
  SettingsGuard guard;
  for (int32_t version : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    tapvers = version;
    FaultyFile file(Faults{});
    ASSERT_TRUE(
        write_tap_file(file.open(), capture.data(), pulse_count_of(capture), kC64Pal, 0, 0));
    EXPECT_EQ(file.closes(), 1);
    EXPECT_EQ(file.seeks(), std::vector<int64_t>{16});

    std::string path = dir.file("reference.tap");
    ASSERT_TRUE(write_tap_file(std::fopen(path.c_str(), "wb"), capture.data(),
                               pulse_count_of(capture), kC64Pal, 0, 0));
    std::string reference = test::read_file(path);
    EXPECT_TRUE(file.bytes() == reference)
        << "sizes " << file.bytes().size() << " and " << reference.size() << "\nheaders\n"
        << test::hex_dump(file.bytes().substr(0, 20)) << "\n"
        << test::hex_dump(reference.substr(0, 20));
  }
}

}  // namespace
}  // namespace dubrec
