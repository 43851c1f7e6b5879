// Turbo loader tapes written by hand from the formats' descriptions, with their own numbers
// (not the scanner's table), so that a test compares the scanner with the formats and not
// with itself. Pulses are in C64 PAL cycles.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace dubrec::test {

// Writes bits as one pulse each, bytes in a bit order with optional 1-bits before them.
class TurboWriter {
 public:
  // `speed` above 1: the tape plays fast, every pulse that much shorter.
  TurboWriter(uint8_t zero_units, uint8_t one_units, bool msb_first, double speed = 1.0)
      : zero_(zero_units), one_(one_units), msb_(msb_first), speed_(speed) {}

  void lead_bits(int n) { lead_ = n; }
  void msb_first(bool msb) { msb_ = msb; }

  void bit(int b) { pulses_.push_back(pulse(b ? one_ : zero_)); }
  void bits(int b, size_t n) {
    for (size_t i = 0; i < n; ++i)
      bit(b);
  }
  void byte(uint8_t v) {
    bits(1, size_t(lead_));
    for (int k = 0; k < 8; ++k)
      bit((v >> (msb_ ? 7 - k : k)) & 1);
  }
  void bytes(const std::vector<uint8_t>& v) {
    for (uint8_t b : v)
      byte(b);
  }
  void repeat(uint8_t v, size_t n) {
    for (size_t i = 0; i < n; ++i)
      byte(v);
  }
  void word_le(uint32_t v) {
    byte(uint8_t(v));
    byte(uint8_t(v >> 8));
  }
  // The motor stops between blocks.
  void pause(double seconds = 0.5) { pulses_.push_back(uint64_t(seconds * 985248)); }
  // Appends pulses written elsewhere (another format's).
  void append(const std::vector<uint64_t>& p) { pulses_.insert(pulses_.end(), p.begin(), p.end()); }

  size_t size() const { return pulses_.size(); }
  std::vector<uint64_t>& pulses() { return pulses_; }
  uint8_t zero_units() const { return zero_; }
  uint8_t one_units() const { return one_; }

 private:
  // Whole TAP units, as a file holds them.
  uint64_t pulse(uint8_t units) const { return 8 * uint64_t(std::lround(units / speed_)); }
  uint8_t zero_, one_;
  bool msb_;
  double speed_;
  int lead_ = 0;
  std::vector<uint64_t> pulses_;
};

inline uint8_t xor_of(const std::vector<uint8_t>& v) {
  uint8_t x = 0;
  for (uint8_t b : v)
    x ^= b;
  return x;
}

inline std::vector<uint8_t> petscii(const std::string& s, size_t pad_to, uint8_t pad = 0x20) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.resize(std::max(pad_to, v.size()), pad);
  return v;
}

// Novaload: 2000 or more bit 0, one bit 1, $AA; [name length][name][start - 256][end]
// [size + 256] (LE), then a running-sum check byte before each 256-byte chunk and one
// after the last; a long bit-0 trailer.
inline size_t novaload_file(TurboWriter& w, const std::string& name, uint16_t start,
                            const std::vector<uint8_t>& data, size_t pilot = 2400) {
  w.bits(0, pilot);
  w.bit(1);
  w.byte(0xAA);
  std::vector<uint8_t> head{uint8_t(name.size())};
  head.insert(head.end(), name.begin(), name.end());
  uint32_t fields[3] = {uint32_t(start - 256), uint32_t(start + data.size()),
                        uint32_t(data.size() + 256)};
  for (uint32_t f : fields) {
    head.push_back(uint8_t(f));
    head.push_back(uint8_t(f >> 8));
  }
  uint8_t sum = 0;
  for (uint8_t b : head) {
    w.byte(b);
    sum = uint8_t(sum + b);
  }
  size_t data_pulse = 0;
  for (size_t i = 0; i < data.size(); i += 256) {
    w.byte(sum);
    sum = uint8_t(sum * 2);
    if (i == 0) data_pulse = w.size();
    for (size_t k = i; k < std::min(data.size(), i + 256); ++k) {
      w.byte(data[k]);
      sum = uint8_t(sum + data[k]);
    }
  }
  w.byte(sum);
  w.bits(0, 2000);
  return data_pulse;
}

// Novaload Special: pilot, bit 1, $AA $55, then [page][256 data][page + sum of the data]
// back to back; the bit-0 trailer reads as the page of 0 that ends them.
inline size_t novaload_special(TurboWriter& w, uint8_t first_page,
                               const std::vector<uint8_t>& data) {
  w.bits(0, 2400);
  w.bit(1);
  w.byte(0xAA);
  w.byte(0x55);
  size_t data_pulse = 0;
  for (size_t i = 0; i < data.size(); i += 256) {
    uint8_t page = uint8_t(first_page + i / 256);
    w.byte(page);
    if (i == 0) data_pulse = w.size();
    uint8_t sum = page;
    for (size_t k = i; k < i + 256; ++k) {
      w.byte(data[k]);
      sum = uint8_t(sum + data[k]);
    }
    w.byte(sum);
  }
  w.bits(0, 2000);
  return data_pulse;
}

// Ocean/Imagine: 3000 or more bit 0, one bit 1, $AA (F2 and F3 only), then
// [flag][page][256 data] with no checksum; F1 and F2 end with a bit-0 trailer.
inline size_t ocean_file(TurboWriter& w, bool with_aa, uint8_t first_page,
                         const std::vector<uint8_t>& data) {
  w.bits(0, 4100);
  w.bit(1);
  if (with_aa) w.byte(0xAA);
  size_t data_pulse = 0;
  for (size_t i = 0; i < data.size(); i += 256) {
    w.byte(i == 0 ? 1 : 0);
    w.byte(uint8_t(first_page + i / 256));
    if (i == 0) data_pulse = w.size();
    for (size_t k = i; k < i + 256; ++k)
      w.byte(data[k]);
  }
  w.bits(0, 1500);
  return data_pulse;
}

// An Ocean/Imagine chain of any units: each a flag (a bit field of the loader's) and a page,
// in any order, with 256 bytes of `data` each; F3 (`f3`) ends with a page of 2 and a
// trailer of $02 bytes, F1 and F2 with a flag and page of 0 read from the bit-0 trailer.
struct OceanUnit {
  uint8_t flag, page;
};
inline size_t ocean_chain(TurboWriter& w, bool with_aa, const std::vector<OceanUnit>& units,
                          const std::vector<uint8_t>& data, bool f3 = false) {
  w.bits(0, 4100);
  w.bit(1);
  if (with_aa) w.byte(0xAA);
  size_t data_pulse = 0;
  for (size_t u = 0; u < units.size(); ++u) {
    w.byte(units[u].flag);
    w.byte(units[u].page);
    if (u == 0) data_pulse = w.size();
    for (size_t k = 0; k < 256; ++k)
      w.byte(data[(u * 256 + k) % data.size()]);
  }
  if (f3) {
    w.byte(0x00);
    w.byte(0x02);
    w.repeat(0x02, 200);
  } else {
    w.bits(0, 1500);
  }
  return data_pulse;
}

// Turbo Tape 64, MSB first: a pilot of $02 bytes, the countdown 9..1, then the header
// [1][start][end][$B0 copy][16 name][spaces to 192 bytes after the ID], at once a second
// pilot, the countdown, [0][data][XOR of the data], and a few bit-0 pulses.
inline size_t turbo_tape_file(TurboWriter& w, const std::string& name, uint16_t start,
                              const std::vector<uint8_t>& data, size_t header_size = 192) {
  auto countdown = [&w] {
    for (uint8_t c = 9; c >= 1; --c)
      w.byte(c);
  };
  w.repeat(0x02, 300);
  countdown();
  w.byte(1);
  w.word_le(start);
  w.word_le(uint32_t(start + data.size()));
  w.byte(0x00);
  w.bytes(petscii(name, 16));
  for (size_t n = 22; n < header_size; ++n)
    w.byte(0x20);
  w.repeat(0x02, 100);
  countdown();
  w.byte(0);
  size_t data_pulse = w.size();
  w.bytes(data);
  w.byte(xor_of(data));
  w.bits(0, 200);
  return data_pulse;
}

// Freeload and its clones: pilot bytes, a sync byte, [start LE][end LE][data][XOR].
inline size_t freeload_block(TurboWriter& w, uint16_t start, const std::vector<uint8_t>& data,
                             uint8_t pilot = 0x40, uint8_t sync = 0x5A, size_t pilots = 128) {
  w.repeat(pilot, pilots);
  w.byte(sync);
  w.word_le(start);
  w.word_le(uint32_t(start + data.size()));
  size_t data_pulse = w.size();
  w.bytes(data);
  w.byte(xor_of(data));
  return data_pulse;
}

// Burner: about 95 pilot bytes and a sync byte, both the boot's, then [start LE][end LE]
// [data] with no checksum.
inline size_t burner_block(TurboWriter& w, uint16_t start, const std::vector<uint8_t>& data,
                           uint8_t pilot, uint8_t sync) {
  w.repeat(pilot, 95);
  w.byte(sync);
  w.word_le(start);
  w.word_le(uint32_t(start + data.size()));
  size_t data_pulse = w.size();
  w.bytes(data);
  w.pause(0.1);
  return data_pulse;
}

// Rasterload: $80 x 32, $FF, [start LE][end LE, the last byte's][data][XOR][$FF].
inline size_t rasterload_block(TurboWriter& w, uint16_t start, const std::vector<uint8_t>& data) {
  w.repeat(0x80, 32);
  w.byte(0xFF);
  w.word_le(start);
  w.word_le(uint32_t(start + data.size() - 1));
  size_t data_pulse = w.size();
  w.bytes(data);
  w.byte(xor_of(data));
  w.byte(0xFF);
  return data_pulse;
}

// Visiload: each byte a 1-bit then 8 bits MSB first; $00 x 256 and $16, then blocks of
// [end hi][end lo][start hi][start lo][data] back to back, no checksum.
struct VisiloadBlock {
  uint16_t start;
  std::vector<uint8_t> data;
};
inline size_t visiload_chain(TurboWriter& w, const std::vector<VisiloadBlock>& blocks) {
  w.lead_bits(1);
  w.repeat(0x00, 256);
  w.byte(0x16);
  size_t data_pulse = 0;
  for (const VisiloadBlock& b : blocks) {
    uint32_t end = uint32_t(b.start + b.data.size());
    w.byte(uint8_t(end >> 8));
    w.byte(uint8_t(end));
    w.byte(uint8_t(b.start >> 8));
    w.byte(uint8_t(b.start));
    if (!data_pulse) data_pulse = w.size() + 1;  // past the 1-bit before the byte
    w.bytes(b.data);
    // A block loaded over the loader's bits per byte changes the framing after it.
    if (b.start <= 0x034B && 0x034B < end) w.lead_bits(b.data[0x034B - b.start] - 8);
  }
  w.lead_bits(0);
  return data_pulse;
}

// Bleepload, MSB first: 2000 bit 1, then each block after ten of its pilot byte, the
// byte's complement and itself: [next pilot byte][block number][load LE][64 bytes in block
// 0, else 256][dummy count][dummies][XOR of the data][run address LE]; the first pilot byte
// is $0F. After the last block an 8-byte trigger and 2040 bit 1.
inline size_t bleepload_chain(TurboWriter& w, uint16_t load, size_t blocks) {
  w.bits(1, 2000);
  uint8_t pb = 0x0F;
  size_t data_pulse = 0;
  for (size_t n = 0; n < blocks; ++n) {
    uint8_t next = uint8_t(0x21 + 7 * n);
    w.repeat(pb, 10);
    w.byte(uint8_t(pb ^ 0xFF));
    w.byte(pb);
    w.byte(next);
    w.byte(uint8_t(n));
    w.word_le(load);
    std::vector<uint8_t> data(n == 0 ? 64 : 256);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = uint8_t(i * 13 + n);
    if (n == 0) data_pulse = w.size();
    w.bytes(data);
    w.byte(2);
    w.byte(0xEA);
    w.byte(0xEA);
    w.byte(xor_of(data));
    w.word_le(0x0801);
    load = uint16_t(load + data.size());
    if (n + 1 < blocks) w.bits(1, 30);  // a short gap, no pause
    pb = next;
  }
  w.repeat(0x08, 8);
  w.bits(1, 2040);
  return data_pulse;
}

// Bleepload Special: blocks of 256 back to back, each [pb x 10][pb XOR $FF][pb][block
// number][load LE][chain end LE][run LE][256 data][XOR]; a bit-1 trailer after the last.
inline size_t bleepload_special(TurboWriter& w, uint8_t pb, uint16_t load, size_t blocks) {
  w.bits(1, 2000);
  size_t data_pulse = 0;
  for (size_t n = 0; n < blocks; ++n) {
    w.repeat(pb, 10);
    w.byte(uint8_t(pb ^ 0xFF));
    w.byte(pb);
    w.byte(uint8_t(n));
    w.word_le(uint32_t(load + 256 * n));
    w.word_le(uint32_t(load + 256 * blocks));
    w.word_le(0x0801);
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = uint8_t(i * 31 + n);
    if (n == 0) data_pulse = w.size();
    w.bytes(data);
    w.byte(xor_of(data));
  }
  w.bits(1, 1000);
  return data_pulse;
}

}  // namespace dubrec::test
