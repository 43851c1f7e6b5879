/*
 * Turns the bytes of a TAP file into a checked header and a list of pulse lengths in cycles.
 * read_tap_file fetches the header first and then as many data bytes as it declares, and hands
 * them to parse_tap, which judges them and picks the wording of format errors. parse_tap checks
 * signature, size, version, platform and length in that order before read_pulses walks the data.
 * Failures come back as text in the result, with no partial pulse list.
 */
#include "tap/tap_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/units.h"

namespace dubrec {
namespace {

constexpr char kC64Signature[] = "C64-TAPE-RAW";
constexpr char kC16Signature[] = "C16-TAPE-RAW";
constexpr size_t kSignatureSize = 12;
constexpr uint8_t kMaxTapVersion = 2;

// The top byte is widened before its shift: as a promoted int, a value of 0x80 or more would run
// into the sign bit.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
}

TapReadResult failed(const std::string& name, const std::string& why) {
  return {std::nullopt, name + ": " + why};
}

// Pulses of the data bytes [p, end) of a file of `version`. Empty error: all read.
std::string read_pulses(const uint8_t* p, const uint8_t* end, uint8_t version,
                        std::vector<uint64_t>& out) {
  const uint8_t* start = p;
  // No pulse takes less than a byte: one allocation instead of a doubling series.
  out.reserve(size_t(end - p));
  bool continues = false;  // the last pulse is a full record that the next one continues
  while (p < end) {
    uint8_t b = *p++;
    if (b != 0) {
      out.push_back(uint64_t(b) * 8);
      continues = false;
      continue;
    }
    if (version == 0) {
      // Version 0 bytes 00 00 30 give two pulses: 20000 + 20000 = 40000 cycles, then 0x30 * 8 =
      // 384. The nonzero byte ends the run and is not added to it.
      if (continues)
        out.back() += kTapV0ZeroCycles;
      else
        out.push_back(kTapV0ZeroCycles);
      continues = true;
      continue;
    }
    // p is already past the zero byte, so three length bytes must follow; the reported offset
    // points back at that zero byte.
    if (end - p < 3) {
      char where[80];
      std::snprintf(where, sizeof where, "cut inside a long pulse at data offset %zu",
                    size_t(p - 1 - start));
      return where;
    }
    uint64_t cycles = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
    p += 3;
    // In version 1, 00 FF FF FF 00 01 00 00 is one pulse of 16777215 + 1 = 16777216 cycles. In
    // version 2 the flag stays false, so each record keeps its own entry and the phases stay in
    // step.
    if (version == 1 && continues)
      out.back() += cycles;
    else
      out.push_back(cycles);
    continues = version == 1 && cycles == kTapRecordFullCycles;
  }
  return {};
}

}  // namespace

TapReadResult parse_tap(const std::vector<uint8_t>& bytes, const std::string& name) {
  if (bytes.empty()) return failed(name, "not a TAP file (the file is empty)");
  if (bytes.size() < kSignatureSize ||
      (std::memcmp(bytes.data(), kC64Signature, kSignatureSize) != 0 &&
       std::memcmp(bytes.data(), kC16Signature, kSignatureSize) != 0))
    return failed(name, "not a TAP file (no C64-TAPE-RAW or C16-TAPE-RAW signature)");
  // Must come before the fixed header offsets below are read.
  if (bytes.size() < size_t(kTapHeaderSize))
    return failed(name, "not a TAP file (the header is cut short)");

  TapFile tap;
  TapHeader& h = tap.header;
  std::memcpy(h.signature, bytes.data(), kSignatureSize);
  h.version = bytes[12];
  h.platform = bytes[13];
  h.video = bytes[14];
  h.data_length = le32(&bytes[kTapLengthOffset]);
  if (h.version > kMaxTapVersion)
    return failed(name, "TAP version " + std::to_string(h.version) + " is not supported (0 to 2)");
  // These limits also keep the index into kTapClockHz within its 3 by 2 entries.
  if (h.platform > 2 || h.video > 1)
    return failed(name, "unknown platform " + std::to_string(h.platform) + " / video " +
                            std::to_string(h.video) + " in the TAP header");
  h.clock_hz = kTapClockHz[h.platform][h.video];

  size_t available = bytes.size() - size_t(kTapHeaderSize);
  // Keeps the end pointer for read_pulses inside `bytes`. A smaller declared length is accepted,
  // and the bytes after it are ignored.
  if (h.data_length > available)
    return failed(name, "data length " + std::to_string(h.data_length) +
                            " in the header is beyond the end of the file (" +
                            std::to_string(available) + " data bytes)");

  const uint8_t* data = bytes.data() + kTapHeaderSize;
  std::string error = read_pulses(data, data + h.data_length, h.version, tap.pulses);
  if (!error.empty()) return failed(name, error);
  return {std::move(tap), {}};
}

namespace {

// Appends up to `count` bytes of `f`; false on a read error.
bool read_up_to(std::FILE* f, uint64_t count, std::vector<uint8_t>& into) {
  // Reading in chunks lets the vector grow with the bytes that arrive, not with the declared
  // count. End of file before `count` still returns true; the caller sees it by the size.
  uint8_t chunk[65536];
  while (count > 0) {
    size_t n = std::fread(chunk, 1, size_t(std::min<uint64_t>(count, sizeof chunk)), f);
    if (n == 0) break;
    into.insert(into.end(), chunk, chunk + n);
    count -= n;
  }
  return !std::ferror(f);
}

bool has_signature(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= kSignatureSize &&
         (std::memcmp(bytes.data(), kC64Signature, kSignatureSize) == 0 ||
          std::memcmp(bytes.data(), kC16Signature, kSignatureSize) == 0);
}

}  // namespace

TapReadResult read_tap_file(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) return failed(path, std::string("cannot open: ") + std::strerror(errno));
  // Only the header and the data it declares are read: nothing behind them belongs to a
  // pulse, and an endless source (a device, a pipe) cannot fill the memory.
  std::vector<uint8_t> bytes;
  if (!read_up_to(f.get(), kTapHeaderSize, bytes)) return failed(path, "read error");
  // A short or foreign file skips the second read and goes to parse_tap as it is, which names the
  // reason. Data shorter than declared is also reported there.
  if (bytes.size() == size_t(kTapHeaderSize) && has_signature(bytes)) {
    try {
      if (!read_up_to(f.get(), le32(&bytes[kTapLengthOffset]), bytes))
        return failed(path, "read error");
    } catch (const std::bad_alloc&) {
      return failed(path, "read error: the data does not fit into memory");
    }
  }
  return parse_tap(bytes, path);
}

}  // namespace dubrec
