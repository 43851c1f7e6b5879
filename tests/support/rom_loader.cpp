/*
 * Sorts each pulse into a length class once, then walks the classes with a single cursor, i_, that
 * every step of the reader shares and that only moves forward. A long enough run of short pulses
 * followed by a long one starts a copy; its bytes are read up to the end marker and split into
 * countdown, data and checksum. Framing and parity faults drop the copy and the search goes on
 * from there, while a wrong checksum or countdown only clears a flag.
 */
#include "support/rom_loader.h"

namespace dubrec::test {
namespace {

enum class Kind { shrt, medium, lng, other };

Kind classify(uint64_t cycles, const RomPulseLimits& l) {
  if (cycles < l.min) return Kind::other;
  if (cycles < l.short_max) return Kind::shrt;
  if (cycles < l.medium_max) return Kind::medium;
  if (cycles < l.long_max) return Kind::lng;
  return Kind::other;
}

// The pilot must be at least this long before a copy is looked for.
constexpr size_t kMinPilot = 32;

class Reader {
 public:
  Reader(const std::vector<uint64_t>& pulses, const RomPulseLimits& limits) {
    kinds_.reserve(pulses.size());
    for (uint64_t p : pulses)
      kinds_.push_back(classify(p, limits));
  }

  RomTape run() {
    RomTape tape;
    while (i_ < kinds_.size()) {
      size_t first = i_;
      size_t pilot = count_shorts();
      if (pilot < kMinPilot) {
        // Without this step a medium, long or other pulse would hold the loop in place; a run of
        // shorts has already moved i_.
        if (pilot == 0) ++i_;
        continue;
      }
      // A tone that no copy follows: a trailer, or the end of the tape.
      if (i_ >= kinds_.size() || kinds_[i_] != Kind::lng) continue;
      RomCopy copy;
      copy.first_pulse = first;
      copy.pilot_pulses = pilot;
      std::string error;
      if (read_copy(copy, error))
        tape.copies.push_back(std::move(copy));
      else
        tape.errors.push_back(error);
    }
    return tape;
  }

 private:
  size_t count_shorts() {
    size_t n = 0;
    while (i_ < kinds_.size() && kinds_[i_] == Kind::shrt)
      ++i_, ++n;
    return n;
  }

  bool pair(Kind a, Kind b) const {
    return i_ + 1 < kinds_.size() && kinds_[i_] == a && kinds_[i_ + 1] == b;
  }

  std::string fault(const char* what) const {
    return std::string(what) + " at pulse " + std::to_string(i_);
  }

  // Bytes until the end-of-data marker.
  bool read_copy(RomCopy& copy, std::string& error) {
    std::vector<uint8_t> bytes;
    for (;;) {
      if (pair(Kind::lng, Kind::shrt)) {
        i_ += 2;
        break;
      }
      if (!pair(Kind::lng, Kind::medium)) {
        error = fault("no byte marker");
        return false;
      }
      i_ += 2;
      // Parity starts at 1 and flips for each 1 bit, so value and check bit together hold an odd
      // number of ones: 0x01 needs check bit 0, 0x03 needs 1.
      uint8_t value = 0, parity = 1;
      for (int bit = 0; bit < 9; ++bit) {
        int b;
        if (pair(Kind::shrt, Kind::medium))
          b = 0;
        else if (pair(Kind::medium, Kind::shrt))
          b = 1;
        else {
          error = fault("bad bit");
          return false;
        }
        i_ += 2;
        if (bit < 8) {
          value |= uint8_t(b << bit);
          parity ^= uint8_t(b);
        } else if (b != parity) {
          error = fault("parity error");
          return false;
        }
      }
      bytes.push_back(value);
    }
    // Nine countdown bytes and one checksum are the minimum; exactly ten leave data empty, and its
    // XOR is then 0.
    if (bytes.size() < 10) {
      error = fault("copy too short for countdown and checksum");
      return false;
    }
    copy.countdown.assign(bytes.begin(), bytes.begin() + 9);
    copy.data.assign(bytes.begin() + 9, bytes.end() - 1);
    copy.checksum = bytes.back();
    uint8_t x = 0;
    for (uint8_t b : copy.data)
      x ^= b;
    copy.checksum_ok = x == copy.checksum;
    uint8_t top = copy.countdown[0];
    copy.countdown_ok = top == 0x89 || top == 0x09;
    for (int k = 0; k < 9; ++k)
      copy.countdown_ok &= copy.countdown[k] == uint8_t(top - k);
    return true;
  }

  std::vector<Kind> kinds_;
  size_t i_ = 0;
};

}  // namespace

RomTape decode_rom_tape(const std::vector<uint64_t>& pulses, RomPulseLimits limits) {
  return Reader(pulses, limits).run();
}

std::optional<RomFile> first_rom_file(const RomTape& tape) {
  // Writing k + 1 on the left keeps an empty tape from wrapping size() - 1 round to a huge count.
  for (size_t k = 0; k + 1 < tape.copies.size(); ++k) {
    const RomCopy& h = tape.copies[k];
    // The size check also makes the fixed offsets below valid.
    if (h.repeat() || h.data.size() != 192) continue;
    for (size_t j = k + 1; j < tape.copies.size(); ++j) {
      const RomCopy& d = tape.copies[j];
      if (d.repeat()) continue;
      RomFile f;
      f.header = h.data;
      f.type = h.data[0];
      // Addresses are stored low byte first: 0x01, 0x08 gives 0x0801.
      f.start = uint16_t(h.data[1] | h.data[2] << 8);
      f.end = uint16_t(h.data[3] | h.data[4] << 8);
      f.name.assign(h.data.begin() + 5, h.data.begin() + 21);
      f.data = d.data;
      return f;
    }
  }
  return std::nullopt;
}

}  // namespace dubrec::test
