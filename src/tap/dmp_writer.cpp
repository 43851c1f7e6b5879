/*
 * Packs pulses into 16-bit samples in one buffer and passes it to the stream whenever it fills.
 * Both free functions take the same path: build a writer, write the header, then the pulses, then
 * finish(). During a capture's conversion the sink holds the write position, so resume() has to
 * come before finish(), or the samples since the last drain would be lost.
 */
#include "tap/dmp_writer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/settings.h"
#include "tap/dmp_format.h"

namespace dubrec {

// out_ is declared before buffer_, so when the allocation throws, out_ already owns the stream and
// closes it.
DmpWriter::DmpWriter(std::FILE* out) : out_(out), buffer_(new uint8_t[kBufferSize]) {}

DmpWriter::~DmpWriter() = default;

void DmpWriter::write_header(int32_t platform, int32_t video, bool half_waves) {
  uint8_t header[kDmpHeaderSize] = {};
  std::memcpy(header, kDmpSignature, kDmpSignatureSize);
  header[kDmpVersionOffset] = kDmpWrittenVersion;
  header[kDmpMachineOffset] =
      uint8_t((platform & kDmpMachineMask) | (half_waves ? kDmpHalfWaveFlag : 0));
  header[kDmpVideoOffset] = uint8_t(video);
  header[kDmpBitsOffset] = kDmpWrittenBits;
  for (int i = 0; i < 4; ++i)
    header[kDmpRateOffset + i] = uint8_t(kDmpWrittenRate >> (8 * i));
  for (uint8_t byte : header) {
    if (used_ == kBufferSize) flush();
    buffer_[used_++] = byte;
  }
}

void DmpWriter::write_pulse(uint64_t counts) {
  // 70000 counts give 0xFFFF and 4465; exactly 65535 give 0xFFFF and 0, since only a smaller
  // sample ends a chain.
  while (counts >= kDmpWrittenChainSample) {
    write_sample(uint16_t(kDmpWrittenChainSample));
    counts -= kDmpWrittenChainSample;
  }
  write_sample(uint16_t(counts));
}

void DmpWriter::write_sample(uint16_t sample) {
  if (kBufferSize - used_ < 2) flush();
  buffer_[used_] = uint8_t(sample);
  buffer_[used_ + 1] = uint8_t(sample >> 8);
  used_ += 2;
}

// As for the TAP file: the error flag, not fwrite's count alone, tells a failed write.
void DmpWriter::flush() {
  // After a failure the bytes are dropped, but used_ still returns to 0, so callers keep finding
  // room.
  if (ok_ && used_ > 0)
    ok_ = std::fwrite(buffer_.get(), 1, used_, out_.get()) == used_ && !std::ferror(out_.get());
  used_ = 0;
}

// The buffer never moves, so the sink's end_ stays valid after this.
uint8_t* DmpWriter::drain(uint8_t* pos) {
  used_ = size_t(pos - buffer_.get());
  flush();
  return buffer_.get();
}

bool DmpWriter::finish() {
  if (!out_) return false;
  flush();
  ok_ = ok_ && std::fflush(out_.get()) == 0 && !std::ferror(out_.get());
  // Closed even after a failed write; release() keeps the destructor from closing it again.
  bool closed = std::fclose(out_.release()) == 0;
  return ok_ && closed;
}

bool write_dmp_file(std::FILE* out, const uint8_t* buffer, int32_t pulse_count,
                    const EntryLayout& layout, int32_t version, int32_t platform,
                    int32_t video) noexcept {
  if (!out) return false;
  try {
    DmpWriter writer(out);
    writer.write_header(platform, video, dmp_holds_half_waves(layout, version));
    // The cuts between pulses do not depend on the preset: the default one gives them, with
    // the conversion's table of pulse bytes for the common pulses.
    writer.resume(convert_capture(buffer, pulse_count, kDefaultFrequency, layout, version,
                                  writer.sink(buffer)));
    return writer.finish();
  } catch (const std::bad_alloc&) {
    return false;  // the writer's buffer; the stream was closed as the writer unwound
  }
}

bool write_dmp_lengths(std::FILE* out, const std::vector<double>& units, uint32_t freq,
                       bool half_waves, int32_t platform, int32_t video) noexcept {
  if (!out) return false;
  try {
    DmpWriter writer(out);
    writer.write_header(platform, video, half_waves);
    for (double u : units) {
      // 2.5 units at 1000000 a second give 5 counts; a zero or negative length still becomes a
      // pulse of 1 count.
      double counts = std::max(u, 0.0) * kDmpWrittenRate / freq;
      writer.write_pulse(std::max<uint64_t>(uint64_t(std::llround(counts)), 1));
    }
    return writer.finish();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace dubrec
