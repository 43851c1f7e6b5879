// The TAP file writer: header, pulse data in the form of the TAP version, data length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "tap/convert.h"

namespace dubrec {

// Writes one TAP file in one pass through its own buffer into `out`; the only repositioning
// is the seek back to the data length field at the end.
//
// Every write, the position query, the seek and the close are checked. After the first
// failure nothing more is written to the stream (items are still accepted and dropped), and
// finish() reports it.
class TapWriter {
 public:
  // The writer's own buffer: the stream gets the data in writes of this size.
  static constexpr size_t kBufferSize = size_t(1) << 20;

  // Takes ownership of `out` (not null), a stream opened "wb" and not yet written to.
  // `version` is the TAP version: 0, 1 or 2; any other value writes no long pulses.
  TapWriter(std::FILE* out, int32_t version);
  // Closes the stream if finish() has not, without patching the length.
  ~TapWriter();
  TapWriter(const TapWriter&) = delete;
  TapWriter& operator=(const TapWriter&) = delete;

  // Bytes 0..19: signature ("C16-TAPE-RAW" for platform 2, else "C64-TAPE-RAW"), the low
  // bytes of version, platform and video, a 0, and four 0 bytes for the data length.
  void write_header(int32_t platform, int32_t video);

  // A TAP value of 1..255 as one data byte.
  void write_pulse_byte(uint8_t value) { write_byte(value); }

  // One long pulse of `value` TAP units in the form of the version (rules in long_pulse.h):
  // v0 0x00 bytes; v1 and v2 records of 0x00 and a 24-bit cycle count (8 per unit), lowest
  // byte first. Keeps no state between calls.
  void write_longpulse(int64_t value);

  // The sink that convert_pulses writes through. It carries the write position itself, so
  // that in the conversion loop the position lives in a register; everything but a plain
  // byte goes back through the writer. Take one with cursor(), hand it back with resume();
  // the writer is not to be used in between.
  class Cursor {
   public:
    void write_pulse_byte(uint8_t value) {
      if (pos_ == end_) [[unlikely]]
        pos_ = writer_->drain(pos_);
      *pos_++ = value;
    }
    void write_longpulse(int64_t value) { pos_ = writer_->write_longpulse_at(pos_, value); }

   private:
    friend class TapWriter;
    explicit Cursor(TapWriter& writer) : writer_(&writer), pos_(writer.pos_), end_(writer.end_) {}
    TapWriter* writer_;
    uint8_t* pos_;
    uint8_t* end_;
  };
  Cursor cursor() { return Cursor(*this); }
  void resume(const Cursor& cursor) { pos_ = cursor.pos_; }

  // Patches the data length (file length - 20) into bytes 16..19 and closes the stream.
  // True only if every write, the position query, the seek and the close succeeded.
  // Call once; the stream is closed afterwards whatever the result.
  bool finish();

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  void write_byte(uint8_t value) {
    if (pos_ == end_) flush();
    *pos_++ = value;
  }
  uint8_t* drain(uint8_t* pos);
  uint8_t* write_longpulse_at(uint8_t* pos, int64_t value);
  void write_zeros(int64_t count);
  void write_record(int64_t cycles);
  bool put(const uint8_t* bytes, size_t n);
  void flush();
  bool patch_data_length();

  // Declared first: if the buffer cannot be allocated, the stream still gets closed.
  std::unique_ptr<std::FILE, FileCloser> out_;
  int32_t version_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint8_t* pos_;
  uint8_t* end_;
  bool ok_ = true;
};

// The TAP output of one recording run: the header (version `tapvers`, `platform`, `video`),
// the conversion of entries 0..pulse_count of `buffer` at `freq` TAP units per second (see
// convert_capture: `layout` tells which changes the entries stand for), the data length, the
// close.
//
// `out` is the output file as the run opened it ("wb", nothing written yet). The function
// takes ownership and ALWAYS closes it, also on failure; the caller must not touch it again.
// `buffer` holds pulse_count + 1 entries or more; the run calls this only with a pulse_count of
// at least 1 (below 1 the file is the bare 20-byte header). A null `out` is a failure.
// Returns true if the whole file was written and closed; false after the first failed write,
// position query, seek or close (or if a buffer cannot be allocated), in which case the file
// is incomplete. Never throws.
bool write_tap_file(std::FILE* out, const uint8_t* buffer, int32_t pulse_count, uint32_t freq,
                    int32_t platform, int32_t video, const EntryLayout& layout = {}) noexcept;

// The same for pulses already converted (several passes merged, say): each TAP value of 1 to
// 255 a data byte, each larger one a long pulse of the version; values below 1 are written as
// 1. Ownership of `out`, and the result, as write_tap_file.
bool write_tap_values(std::FILE* out, const std::vector<int64_t>& values, int32_t platform,
                      int32_t video) noexcept;

}  // namespace dubrec
