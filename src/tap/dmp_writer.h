// The raw file beside the TAP file: every pulse of the capture at 2 MHz (dmp_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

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

  // The sink of the conversion run at the timer's own rate, where each item's value is its
  // length in ticks.
  struct TickSink {
    DmpWriter* writer;
    void write_pulse_byte(uint8_t ticks) { writer->write_pulse(dmp_ticks_to_counts(ticks)); }
    void write_longpulse(int64_t ticks) {
      writer->write_pulse(dmp_ticks_to_counts(uint64_t(ticks)));
    }
  };

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void write_sample(uint16_t sample);
  void flush();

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
