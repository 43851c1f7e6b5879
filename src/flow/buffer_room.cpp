#include "flow/buffer_room.h"

#include <algorithm>
#include <cmath>

#include "base/interval.h"
#include "base/units.h"
#include "capture/capture_state.h"
#include "flow/timing_lines.h"
#include "hw/console.h"

namespace dubrec {
namespace {

constexpr size_t kEntryBytes = 2;
constexpr int kLargestBuffer = 128;  // MB, as -b takes it

// The mean wave of a ROM loader's data, in TAP units of the platform: a byte is 20 waves, a
// marker (long, medium) and nine bits (short and medium each), so a mean wave is
// (L + M + 9 (S + M)) / 20. The leaders are all short waves, so a whole tape has a little
// more waves a second than its data: the minutes shown are a little on the safe side.
struct RomWaves {
  const char* machine;
  double mean_units;
};

RomWaves rom_waves(int32_t platform) {
  auto mean = [](double s, double m, double l) { return (l + m + 9 * (s + m)) / 20; };
  switch (platform) {
    case 1:
      return {"VIC-20", mean(0x2B, 0x3F, 0x53)};
    case 2:  // the TED loader's three full waves
      return {"C16", mean(0x35, 0x6A, 0xD4)};
    default:
      return {"C64", mean(0x30, 0x42, 0x56)};
  }
}

// Entries the capture can store in a buffer of `bytes`.
double entries_in(size_t bytes) {
  return double(bytes >= kStoreReserve ? bytes - kStoreReserve : 0) / kEntryBytes;
}

// The smallest -b whose buffer holds `seconds` of tape at `bytes_per_second`; 0 when even
// the largest does not.
int megabytes_for(double seconds, double bytes_per_second) {
  double need = std::ceil((seconds * bytes_per_second + kStoreReserve) / double(kMegabyte));
  return need > kLargestBuffer ? 0 : std::max(1, int(need));
}

}  // namespace

double rom_seconds_held(size_t bytes, int32_t platform, uint32_t frequency, bool both_edges) {
  if (frequency == 0) return 0;
  double waves = entries_in(bytes) / (both_edges ? 2 : 1);
  return waves * rom_waves(platform).mean_units / frequency;
}

std::string buffer_room_line(size_t bytes, int32_t platform, uint32_t frequency, bool both_edges) {
  double minutes = rom_seconds_held(bytes, platform, frequency, both_edges) / 60;
  return format(
      "The %zu MB buffer holds about %d minutes of tape at the %s ROM loader's "
      "speed, fewer of a turbo tape.\n",
      bytes / kMegabyte, int(minutes), rom_waves(platform).machine);
}

std::string buffer_full_line(size_t bytes, double seconds) {
  std::string held =
      format("The %zu MB buffer held %s of tape", bytes / kMegabyte, tape_time(seconds).c_str());
  if (seconds <= 0) return held + ".\n";
  const double rate = double(bytes) / seconds;
  const int side30 = megabytes_for(30 * 60, rate), side45 = megabytes_for(45 * 60, rate);
  if (side45 > 0)
    return held + format(": at that rate -b %d holds 30 minutes of it, -b %d 45 minutes.\n", side30,
                         side45);
  const double most = (double(kLargestBuffer) * kMegabyte - kStoreReserve) / rate / 60;
  if (side30 > 0)
    return held + format(": at that rate -b %d holds 30 minutes of it, -b %d only %.0f.\n", side30,
                         kLargestBuffer, std::floor(most));
  return held + format(": at that rate even -b %d holds only %.0f minutes of it.\n", kLargestBuffer,
                       std::floor(most));
}

double captured_seconds(const uint8_t* buffer, int32_t intervals) {
  uint64_t ticks = 0;
  for (int32_t i = 1; i <= intervals; ++i) {
    const uint8_t* e = buffer + kEntryBytes * size_t(i);
    ticks += elapsed_ticks(entry_at(e - kEntryBytes), entry_at(e));
  }
  return double(ticks) / kTimerHz;
}

}  // namespace dubrec
