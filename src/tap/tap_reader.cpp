#include "tap/tap_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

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
  return {std::nullopt, name + ": " + why, std::nullopt};
}

// Pulses of the data bytes from `p` on of a file of `version`: each pulse that starts before
// `end`, a record that starts there running on up to `file_end` at most. A record that
// `file_end` cuts is an error where it starts before `whole_end`, the end of the data that
// must be whole (what the header declares); behind that it is no pulse, and left unread.
// Empty error: all read. `p` ends past the last byte read.
std::string read_pulses(const uint8_t*& p, const uint8_t* end, const uint8_t* whole_end,
                        const uint8_t* file_end, uint8_t version, std::vector<uint64_t>& out) {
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
      if (continues)
        out.back() += kTapV0ZeroCycles;
      else
        out.push_back(kTapV0ZeroCycles);
      continues = true;
      continue;
    }
    if (file_end - p < 3) {
      if (p - 1 >= whole_end) {
        // Bytes behind a header's data that end in a piece of a record: a header that was
        // right ends the tape before them, and a piece of a pulse is no pulse.
        --p;
        return {};
      }
      char where[80];
      std::snprintf(where, sizeof where, "cut inside a long pulse at data offset %zu",
                    size_t(p - 1 - start));
      p = file_end;
      return where;
    }
    uint64_t cycles = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
    p += 3;
    if (version == 1 && continues)
      out.back() += cycles;
    else
      out.push_back(cycles);
    continues = version == 1 && cycles == kTapRecordFullCycles;
  }
  return {};
}

// Which of the data is read as pulses.
enum class DataRead {
  // All of it: the file is whole in memory.
  whole_file,
  // The declared length and the tail of a pulse it cuts: all that was read of a stream
  // whose end is not known.
  declared,
};

TapReadResult parse_tap_data(const std::vector<uint8_t>& bytes, const std::string& name,
                             DataRead extent) {
  if (bytes.empty()) return failed(name, "not a TAP file (the file is empty)");
  if (bytes.size() < kSignatureSize ||
      (std::memcmp(bytes.data(), kC64Signature, kSignatureSize) != 0 &&
       std::memcmp(bytes.data(), kC16Signature, kSignatureSize) != 0))
    return failed(name, "not a TAP file (no C64-TAPE-RAW or C16-TAPE-RAW signature)");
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
  if (h.platform > 2 || h.video > 1)
    return failed(name, "unknown platform " + std::to_string(h.platform) + " / video " +
                            std::to_string(h.video) + " in the TAP header");
  h.clock_hz = kTapClockHz[h.platform][h.video];

  size_t available = bytes.size() - size_t(kTapHeaderSize);
  tap.file_data_bytes = available;
  const uint8_t* data = bytes.data() + kTapHeaderSize;
  const uint8_t* p = data;
  const uint8_t* declared_end = data + std::min<size_t>(h.data_length, available);
  const uint8_t* file_end = data + available;
  std::string error = read_pulses(p, extent == DataRead::whole_file ? file_end : declared_end,
                                  declared_end, file_end, h.version, tap.pulses);
  tap.read_data_bytes = uint64_t(p - data);
  if (!error.empty()) {
    TapReadResult r = failed(name, error);
    r.partial = std::move(tap);
    return r;
  }
  return {std::move(tap), {}, {}};
}

}  // namespace

TapReadResult parse_tap(const std::vector<uint8_t>& bytes, const std::string& name) {
  return parse_tap_data(bytes, name, DataRead::whole_file);
}

std::string length_note(const TapFile& tap) {
  return "the header says " + std::to_string(tap.header.data_length) +
         " data bytes, the file holds " + std::to_string(tap.file_data_bytes);
}

namespace {

// Bytes past the declared data that finish a pulse it cuts: one long-pulse record.
constexpr uint64_t kPulseTail = 3;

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

std::optional<uint64_t> plain_file_size(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_size);
}

bool has_signature(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= kSignatureSize &&
         (std::memcmp(bytes.data(), kC64Signature, kSignatureSize) == 0 ||
          std::memcmp(bytes.data(), kC16Signature, kSignatureSize) == 0);
}

// A plain file: all of its data, up to the largest a tape could fill.
TapReadResult read_whole_tap(std::FILE* f, std::vector<uint8_t>& bytes, uint64_t size,
                             const std::string& path) {
  const uint64_t most = uint64_t(kTapHeaderSize) + kMaxTapDataBytes;
  const std::string too_large = "read error: larger than any TAP file of a tape (over " +
                                std::to_string(kMaxTapDataBytes >> 20) + " MB of data)";
  if (size > most) return failed(path, too_large);
  bytes.reserve(size_t(size));  // one allocation, not a doubling series
  // Up to its end, which may have moved since its size was taken.
  if (!read_up_to(f, most + 1 - bytes.size(), bytes)) return failed(path, "read error");
  if (bytes.size() > most) return failed(path, too_large);
  return parse_tap_data(bytes, path, DataRead::whole_file);
}

// A pipe or a device, whose end is not known and may never come: the data the header
// declares and the few bytes that may finish its last pulse, so that an endless source
// cannot fill the memory.
TapReadResult read_declared_tap(std::FILE* f, std::vector<uint8_t>& bytes,
                                const std::string& path) {
  if (!read_up_to(f, uint64_t(le32(&bytes[kTapLengthOffset])) + kPulseTail, bytes))
    return failed(path, "read error");
  TapReadResult r = parse_tap_data(bytes, path, DataRead::declared);
  // What lies behind the declared data was never read.
  for (std::optional<TapFile>* t : {&r.tap, &r.partial})
    if (*t)
      (*t)->file_data_bytes = std::min<uint64_t>((*t)->file_data_bytes, (*t)->header.data_length);
  return r;
}

}  // namespace

TapReadResult read_tap_from(std::FILE* f, std::vector<uint8_t> bytes, const std::string& path) {
  if (bytes.size() < size_t(kTapHeaderSize) && !read_up_to(f, kTapHeaderSize - bytes.size(), bytes))
    return failed(path, "read error");
  // Not a TAP header: the parser says what is wrong with it.
  if (bytes.size() < size_t(kTapHeaderSize) || !has_signature(bytes)) return parse_tap(bytes, path);
  try {
    if (std::optional<uint64_t> size = plain_file_size(f))
      return read_whole_tap(f, bytes, *size, path);
    return read_declared_tap(f, bytes, path);
  } catch (const std::bad_alloc&) {
    return failed(path, "read error: the data does not fit into memory");
  }
}

TapReadResult read_tap_file(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) return failed(path, std::string("cannot open: ") + std::strerror(errno));
  return read_tap_from(f.get(), {}, path);
}

}  // namespace dubrec
