// Capture buffers built from pulse lengths the way a capture loop stores them: a start
// reference, an edge entry per pulse, wrap markers for full turns without an edge, and a
// final entry. Shared by the tap tests and the tap benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace dubrec::test {

class CaptureSynth {
 public:
  // The start reference is the reading at time 0.
  CaptureSynth() { store(reading_at(0)); }

  // An edge `ticks` after the last one, with the wrap markers that fall in between.
  void pulse(uint64_t ticks) {
    uint64_t edge = last_edge_time_ + ticks;
    // After an entry with low byte l the count is back at (h, 0xFF) 65281 + l ticks later,
    // and again every full turn after that.
    uint64_t marker = last_edge_time_ + 65281 + (last_entry_ & 0xFF);
    uint16_t marker_entry = uint16_t((last_entry_ & 0xFF00) | 0xFF);
    for (; marker < edge; marker += 65536)
      store(marker_entry);
    last_edge_time_ = edge;
    store(reading_at(edge));
  }

  // The final entry: the stop, `ticks` after the last edge (no markers before it).
  std::vector<uint8_t> finish(uint64_t ticks = 100) {
    store(reading_at(last_edge_time_ + ticks));
    return std::move(bytes_);
  }

  size_t entries() const { return bytes_.size() / 2; }

 private:
  // The timer counts down from 0 at time 0: 0, 65535, 65534, ...
  static uint16_t reading_at(uint64_t t) { return uint16_t(0 - t); }
  void store(uint16_t entry) {
    bytes_.push_back(uint8_t(entry));
    bytes_.push_back(uint8_t(entry >> 8));
    last_entry_ = entry;
  }

  std::vector<uint8_t> bytes_;
  uint64_t last_edge_time_ = 0;
  uint16_t last_entry_ = 0;
};

// A tape-like capture of about `entries` entries (at least 3): pulses near the three lengths of
// the ROM loader (TAP values 0x30, 0x42, 0x56 at C64 PAL) with some jitter, and now and then a
// silence of a fraction of a turn up to `max_gap_turns` full turns.
inline std::vector<uint8_t> realistic_capture(size_t entries, uint32_t seed,
                                              uint64_t max_gap_turns = 40) {
  std::mt19937 rng(seed);
  const uint64_t kShort[] = {465, 640, 834};  // ticks of 0x30, 0x42, 0x56 at 123156
  CaptureSynth synth;
  while (synth.entries() + 2 <= entries) {
    uint32_t r = rng();
    if (r % 20000 == 0) {
      synth.pulse(1000 + rng() % (max_gap_turns * 65536));
    } else {
      synth.pulse(kShort[r % 3] + (r >> 8) % 41 - 20);
    }
  }
  std::vector<uint8_t> bytes = synth.finish();
  if (bytes.size() / 2 > entries) bytes.resize(entries * 2);  // markers may overshoot
  return bytes;
}

}  // namespace dubrec::test
