// The raw file beside the TAP file: every pulse of the capture at 2 MHz (dmp_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/interval.h"
#include "tap/convert.h"
#include "tap/dmp_format.h"

namespace dubrec {

// Writes one raw file through its own buffer into `out`, in one pass and without a seek:
// the header holds no length. Every write and the close are checked; after the first
// failure nothing more reaches the stream, and finish() reports it.
class DmpWriter {
 public:
  static constexpr size_t kBufferSize = size_t(1) << 16;

  // Takes ownership of `out` (not null), opened "wb" and not yet written to.
  explicit DmpWriter(std::FILE* out);
  ~DmpWriter();
  DmpWriter(const DmpWriter&) = delete;
  DmpWriter& operator=(const DmpWriter&) = delete;

  // `half_waves`: the samples are half waves (machine byte bit 5).
  void write_header(int32_t platform, int32_t video, bool half_waves);
  // One pulse of `counts` counts at 2 MHz: a chain of 0xFFFF samples while more than that
  // is left, closed by the rest (0 when the pulse is a whole number of 0xFFFF).
  void write_pulse(uint64_t counts);
  // Closes the stream; true only if every write and the close succeeded. Call once.
  bool finish();

  // The sink that measures each item of the conversion in ticks, from the entries it spans
  // (the conversion tells it where each item ends), and writes it as one pulse. The items'
  // values are not needed: the cuts between them are the TAP file's at any preset. Like the
  // TAP writer's cursor it carries the write position itself, so that in the conversion loop
  // it stays in a register; take one with sink(), hand it back with resume().
  class EntrySink {
   public:
    void item_ends_at(const uint8_t* entry) {
      uint64_t ticks;
      if (entry == last_end_ + 2) [[likely]] {
        // Nearly every item is one interval: the interval rule as a difference modulo a
        // turn, 0 standing for a whole turn.
        ticks = uint16_t(entry_at(last_end_) - entry_at(entry));
        if (ticks == 0) ticks = kTimerTurn;
      } else {
        ticks = 0;
        for (const uint8_t* e = last_end_ + 2; e <= entry; e += 2)
          ticks += elapsed_ticks(entry_at(e - 2), entry_at(e));
      }
      last_end_ = entry;
      uint64_t counts = dmp_ticks_to_counts(ticks);
      for (; counts >= kDmpWrittenChainSample; counts -= kDmpWrittenChainSample)
        put(uint16_t(kDmpWrittenChainSample));
      put(uint16_t(counts));
    }
    void write_pulse_byte(uint8_t) {}
    void write_longpulse(int64_t) {}

   private:
    friend class DmpWriter;
    EntrySink(DmpWriter& writer, const uint8_t* first_entry)
        : writer_(&writer),
          last_end_(first_entry),
          pos_(writer.buffer_.get() + writer.used_),
          end_(writer.buffer_.get() + kBufferSize) {}
    void put(uint16_t sample) {
      if (end_ - pos_ < 2) [[unlikely]]
        pos_ = writer_->drain(pos_);
      pos_[0] = uint8_t(sample);
      pos_[1] = uint8_t(sample >> 8);
      pos_ += 2;
    }
    DmpWriter* writer_;
    const uint8_t* last_end_;
    uint8_t* pos_;
    uint8_t* end_;
  };
  // A sink for the conversion of the capture whose entry 0 is `first_entry`.
  EntrySink sink(const uint8_t* first_entry) { return EntrySink(*this, first_entry); }
  void resume(const EntrySink& sink) { used_ = size_t(sink.pos_ - buffer_.get()); }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void write_sample(uint16_t sample);
  void flush();
  uint8_t* drain(uint8_t* pos);

  std::unique_ptr<std::FILE, FileCloser> out_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
  bool ok_ = true;
};

// The raw file of one capture: the same pulses as the TAP file of `version` (convert_capture
// with `layout`), each in counts at 2 MHz from its exact ticks; half waves (bit 5) when the
// TAP version is 2 and the capture holds both edges of each wave. Takes ownership of `out`
// and always closes it; true if the whole file was written and closed. Never throws.
bool write_dmp_file(std::FILE* out, const uint8_t* buffer, int32_t pulse_count,
                    const EntryLayout& layout, int32_t version, int32_t platform,
                    int32_t video) noexcept;

// The same for pulses already measured (merged passes): each length in TAP units at `freq`,
// fractions kept, to the nearest count. Ownership and result as write_dmp_file.
bool write_dmp_lengths(std::FILE* out, const std::vector<double>& units, uint32_t freq,
                       bool half_waves, int32_t platform, int32_t video) noexcept;

// Whether the raw file of a capture holds half waves.
constexpr bool dmp_holds_half_waves(const EntryLayout& layout, int32_t version) {
  return version == 2 && layout.every_change;
}

}  // namespace dubrec
