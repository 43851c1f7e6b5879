// The pulse conversion and the TAP file writer on random capture buffers: every file is a
// whole TAP file whose data length is its length minus 20, and it reads back to the items
// that the conversion produces.
//
// Input: byte 0 the TAP version (low nibble mod 3), bit 4 a capture of every change (the X
// cables), bit 5 the read line high before it; byte 1 a preset (mod 6), or with bit 7 set any
// 24-bit frequency from bytes 2..4 with platform (mod 3) and video from byte 1; from byte 5
// on the capture buffer. (Files past the writer's 1 MB buffer are the writer test's
// LargeCapture: inputs that large would slow the fuzzer down a hundredfold.)
#include <stdio.h>  // fopencookie

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/settings.h"
#include "flow/presets.h"
#include "fuzz_check.h"
#include "tap/convert.h"
#include "tap/tap_reader.h"
#include "tap/tap_writer.h"

namespace {

constexpr size_t kSettingsSize = 5;
constexpr uint64_t kFull = dubrec::kTapRecordFullCycles;

// A file in memory, with the seeks the writer makes.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  bool closed = false;

  static ssize_t write(void* cookie, const char* buf, size_t n) {
    auto* f = static_cast<MemoryFile*>(cookie);
    if (f->bytes.size() < f->pos + n) f->bytes.resize(f->pos + n);
    std::memcpy(f->bytes.data() + f->pos, buf, n);
    f->pos += n;
    return ssize_t(n);
  }
  static int seek(void* cookie, off64_t* offset, int whence) {
    auto* f = static_cast<MemoryFile*>(cookie);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? off64_t(f->pos)
                                        : off64_t(f->bytes.size());
    if (base + *offset < 0) return -1;
    f->pos = size_t(base + *offset);
    *offset = off64_t(f->pos);
    return 0;
  }
  static int close(void* cookie) {
    static_cast<MemoryFile*>(cookie)->closed = true;
    return 0;
  }
  FILE* open() { return fopencookie(this, "wb", {nullptr, write, seek, close}); }
};

struct Settings {
  int32_t version, platform, video;
  uint32_t frequency;
  dubrec::EntryLayout layout;
};

Settings settings_of(const uint8_t* d) {
  Settings s{
      (d[0] & 0x0F) % 3, 0, 0, 0, {(d[0] & 0x10) != 0, (d[0] & 0x20) != 0, (d[0] & 0x40) != 0}};
  if (d[1] & 0x80) {
    s.frequency = uint32_t(d[2] | d[3] << 8 | d[4] << 16);
    s.platform = d[1] % 3;
    s.video = (d[1] >> 2) & 1;
  } else {
    const dubrec::Preset& p = dubrec::kPresets[d[1] % dubrec::kPresets.size()];
    s.frequency = p.frequency;
    s.platform = p.platform;
    s.video = p.video;
  }
  return s;
}

// What the reader makes of the items: v0 joins neighbouring zero runs, v1 joins a record of
// 0xFFFFFF cycles with the one after it, v2 gives every record as it is.
std::vector<uint64_t> pulses_read_back(const std::vector<dubrec::TapItem>& items, int32_t version,
                                       uint64_t& data_bytes) {
  std::vector<uint64_t> pulses;
  bool joins = false;
  data_bytes = 0;
  for (const dubrec::TapItem& item : items) {
    if (item.kind == dubrec::TapItem::Kind::kPulseByte) {
      FUZZ_CHECK(item.value >= 1 && item.value <= 255, "pulse byte %lld", (long long)item.value);
      pulses.push_back(uint64_t(item.value) * 8);
      ++data_bytes;
      joins = false;
      continue;
    }
    FUZZ_CHECK(item.value >= 256, "long pulse %lld", (long long)item.value);
    uint64_t cycles = uint64_t(item.value) * 8;
    if (version == 0) {
      uint64_t zeros = (uint64_t(item.value) + 2499) / 2500;
      data_bytes += zeros;
      if (joins)
        pulses.back() += zeros * dubrec::kTapV0ZeroCycles;
      else
        pulses.push_back(zeros * dubrec::kTapV0ZeroCycles);
      joins = true;
    } else if (version == 1) {
      data_bytes += 4 * ((cycles + kFull - 1) / kFull);
      if (joins)
        pulses.back() += cycles;
      else
        pulses.push_back(cycles);
      joins = cycles % kFull == 0;
    } else {
      // Full records while more than a full one remains, then the rest in one record after
      // an even number of full ones, in two after an odd number.
      uint64_t full = (cycles - 1) / kFull;
      uint64_t rest = cycles - full * kFull;
      pulses.insert(pulses.end(), full, kFull);
      if (full % 2 == 0) {
        pulses.push_back(rest);
      } else {
        pulses.push_back(rest / 2);
        pulses.push_back(rest - rest / 2);
      }
      data_bytes += 4 * (full + 1 + full % 2);
    }
  }
  return pulses;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsSize) return -1;
  Settings s = settings_of(data);
  const uint8_t* buffer = data + kSettingsSize;
  int32_t pulses = dubrec::pulse_count(buffer, buffer + (size - kSettingsSize) / 2 * 2);
  if (pulses < 1) return -1;  // the run ends with "No pulses recorded" before the writer

  std::vector<dubrec::TapItem> items =
      dubrec::convert_to_items(buffer, pulses, s.frequency, s.layout, s.version);
  int32_t total = dubrec::tap_pulse_total(buffer, pulses, s.frequency, s.layout, s.version);
  // A capture that starts high, in a version 2 file, has its first two pulses joined into
  // one, or a first silence cut in two halves (each rounded on its own, so together within
  // a unit of the whole); the rest are those of the plain conversion.
  bool joined = false, cut = false;
  if (dubrec::puts_low_half_first(s.layout, s.version)) {
    dubrec::EntryLayout plain_layout = s.layout;
    plain_layout.first_is_change = false;
    std::vector<dubrec::TapItem> plain =
        dubrec::convert_to_items(buffer, pulses, s.frequency, plain_layout, s.version);
    joined = items.size() + 1 == plain.size();
    cut = items.size() == plain.size() + 1;
    FUZZ_CHECK(joined || cut || items == plain, "%zu pulses, %zu plain", items.size(),
               plain.size());
    if (cut) {
      int64_t halves = items[0].value + items[1].value;
      FUZZ_CHECK(halves >= plain[0].value - 1 && halves <= plain[0].value + 1 &&
                     std::equal(items.begin() + 2, items.end(), plain.begin() + 1),
                 "cut %lld + %lld, not %lld", (long long)items[0].value, (long long)items[1].value,
                 (long long)plain[0].value);
    }
    if (joined) {
      FUZZ_CHECK(items[0].value == plain[0].value + plain[1].value &&
                     std::equal(items.begin() + 1, items.end(), plain.begin() + 2),
                 "joined %lld, not %lld + %lld", (long long)items[0].value,
                 (long long)plain[0].value, (long long)plain[1].value);
    }
  }
  FUZZ_CHECK(size_t(total) == (dubrec::joins_half_waves(s.layout, s.version)
                                   ? items.size()
                                   : size_t(pulses) - (joined ? 1 : 0)),
             "%d pulses counted, %zu items", total, items.size());
  FUZZ_CHECK(!items.empty(), "no pulse from %d intervals", pulses);
  uint64_t data_bytes = 0;
  std::vector<uint64_t> expected = pulses_read_back(items, s.version, data_bytes);

  dubrec::tapvers = s.version;
  MemoryFile file;
  FILE* out = file.open();
  FUZZ_CHECK(out, "fopencookie");
  bool written =
      dubrec::write_tap_file(out, buffer, pulses, s.frequency, s.platform, s.video, s.layout);
  FUZZ_CHECK(written && file.closed, "written %d, closed %d", written, file.closed);

  const std::vector<uint8_t>& tap = file.bytes;
  FUZZ_CHECK(tap.size() >= 21, "%zu bytes", tap.size());
  const char* signature = s.platform == 2 ? "C16-TAPE-RAW" : "C64-TAPE-RAW";
  FUZZ_CHECK(std::memcmp(tap.data(), signature, 12) == 0, "signature");
  FUZZ_CHECK(tap[12] == s.version && tap[13] == s.platform && tap[14] == s.video && tap[15] == 0,
             "header %02x %02x %02x %02x", tap[12], tap[13], tap[14], tap[15]);
  FUZZ_CHECK(le32(&tap[16]) == tap.size() - 20, "data length %u in %zu bytes", le32(&tap[16]),
             tap.size());

  FUZZ_CHECK(data_bytes == tap.size() - 20, "items need %llu bytes, the file has %zu",
             (unsigned long long)data_bytes, tap.size() - 20);

  dubrec::TapReadResult r = dubrec::parse_tap(tap, "written.tap");
  FUZZ_CHECK(r.tap, "%s", r.error.c_str());
  const std::vector<uint64_t>& got = r.tap->pulses;
  size_t first = size_t(
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin());
  FUZZ_CHECK(got == expected, "%zu pulses read back, %zu expected; pulse %zu: %llu, not %llu",
             got.size(), expected.size(), first,
             first < got.size() ? (unsigned long long)got[first] : 0ull,
             first < expected.size() ? (unsigned long long)expected[first] : 0ull);
  return 0;
}
