#include "tap/tap_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/settings.h"
#include "base/units.h"
#include "tap/convert.h"
#include "tap/long_pulse.h"

namespace dubrec {
namespace {

constexpr char kC64Signature[] = "C64-TAPE-RAW";
constexpr char kC16Signature[] = "C16-TAPE-RAW";
constexpr size_t kSignatureSize = sizeof(kC64Signature) - 1;

// A long-pulse record: 0x00, then the cycle count in three bytes, lowest first.
constexpr size_t kRecordSize = 4;

}  // namespace

TapWriter::TapWriter(std::FILE* out, int32_t version)
    : out_(out),
      version_(version),
      buffer_(new uint8_t[kBufferSize]),
      pos_(buffer_.get()),
      end_(buffer_.get() + kBufferSize) {}

TapWriter::~TapWriter() = default;

void TapWriter::write_header(int32_t platform, int32_t video) {
  const char* signature = platform == kPlatformC16 ? kC16Signature : kC64Signature;
  for (size_t i = 0; i < kSignatureSize; ++i)
    write_byte(uint8_t(signature[i]));
  // Each setting as exactly one byte, its low byte; the reserved byte is 0.
  write_byte(uint8_t(version_));
  write_byte(uint8_t(platform));
  write_byte(uint8_t(video));
  write_byte(0);
  // The data length, patched by finish().
  write_zeros(kTapHeaderSize - kTapLengthOffset);
}

void TapWriter::write_longpulse(int64_t value) {
  auto record = [this](int64_t cycles) { write_record(cycles); };
  switch (version_) {
    case 0:
      write_zeros(v0_zero_count(value));
      break;
    case 1:
      for_each_v1_record(value * kCyclesPerTapUnit, record);
      break;
    case 2:
      for_each_v2_record(value * kCyclesPerTapUnit, record);
      break;
    default:
      break;  // no encoding of long pulses exists for other versions
  }
}

uint8_t* TapWriter::drain(uint8_t* pos) {
  pos_ = pos;
  flush();
  return pos_;
}

uint8_t* TapWriter::write_longpulse_at(uint8_t* pos, int64_t value) {
  pos_ = pos;
  write_longpulse(value);
  return pos_;
}

void TapWriter::write_zeros(int64_t count) {
  while (count > 0) {
    if (pos_ == end_) flush();
    size_t n = std::min<size_t>(size_t(end_ - pos_), uint64_t(count));
    std::memset(pos_, 0, n);
    pos_ += n;
    count -= int64_t(n);
  }
}

void TapWriter::write_record(int64_t cycles) {
  if (size_t(end_ - pos_) < kRecordSize) flush();
  pos_[0] = 0;
  pos_[1] = uint8_t(cycles);
  pos_[2] = uint8_t(cycles >> 8);
  pos_[3] = uint8_t(cycles >> 16);
  pos_ += kRecordSize;
}

// fwrite's count alone does not tell a failed write: glibc may report the full count after a
// failed system write (it buffers the rest and drops what failed), leaving only the error flag.
bool TapWriter::put(const uint8_t* bytes, size_t n) {
  return std::fwrite(bytes, 1, n, out_.get()) == n && !std::ferror(out_.get());
}

void TapWriter::flush() {
  size_t n = size_t(pos_ - buffer_.get());
  pos_ = buffer_.get();
  if (ok_ && n > 0 && !put(buffer_.get(), n)) ok_ = false;
}

// The data length is only known now: everything after the header, as the stream's position
// tells after the last flush.
bool TapWriter::patch_data_length() {
  long end = std::ftell(out_.get());
  if (end < kTapHeaderSize) return false;
  uint64_t length = uint64_t(end) - kTapHeaderSize;
  if (length > std::numeric_limits<uint32_t>::max()) return false;
  if (std::fseek(out_.get(), kTapLengthOffset, SEEK_SET) != 0) return false;
  uint8_t field[4];
  for (uint8_t& byte : field) {
    byte = uint8_t(length % 256);
    length /= 256;
  }
  return put(field, sizeof field);
}

bool TapWriter::finish() {
  if (!out_) return false;
  flush();
  if (ok_ && !patch_data_length()) ok_ = false;
  bool closed = std::fclose(out_.release()) == 0;
  return ok_ && closed;
}

bool write_tap_file(std::FILE* out, const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                    int32_t platform, int32_t video, const EntryLayout& layout) noexcept {
  if (!out) return false;
  try {
    TapWriter writer(out, tapvers);
    writer.write_header(platform, video);
    writer.resume(convert_capture(buffer, pulse_count, freq, layout, tapvers, writer.cursor()));
    return writer.finish();
  } catch (const std::bad_alloc&) {
    return false;  // the writer's buffer: the stream was closed as the writer unwound
  }
}

bool write_tap_values(std::FILE* out, const std::vector<int64_t>& values, int32_t platform,
                      int32_t video) noexcept {
  if (!out) return false;
  try {
    TapWriter writer(out, tapvers);
    writer.write_header(platform, video);
    for (int64_t v : values) {
      if (v <= kTapMaxPulseByte)
        writer.write_pulse_byte(uint8_t(v < 1 ? 1 : v));
      else
        writer.write_longpulse(v);
    }
    return writer.finish();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace dubrec
