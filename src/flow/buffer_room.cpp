#include "flow/buffer_room.h"

#include <cmath>

#include "base/settings.h"
#include "base/units.h"
#include "hw/console.h"
#include "tap/convert.h"

namespace dubrec {
namespace {

// The longest side of the usual cassettes: a C90.
constexpr double kLongSideMinutes = 45;
constexpr double kSecondsPerMinute = 60;
constexpr double kBytesPerMegabyte = 1 << 20;

}  // namespace

std::string buffer_full_line(const uint8_t* buffer, int32_t intervals, size_t size,
                             const EntryLayout& layout) {
  if (intervals < 1 || frequency == 0) return {};
  double units = 0;
  for (const TapItem& item : convert_to_items(buffer, intervals, frequency, layout, tapvers))
    units += double(item.value);
  double minutes = units / frequency / kSecondsPerMinute;
  if (minutes <= 0) return {};
  double megabytes = double(size) / kBytesPerMegabyte;
  double needed = std::ceil(megabytes * kLongSideMinutes / minutes);
  std::string held = format("At this tape's rate the buffer of %.0f MB held %.1f minutes of it",
                            megabytes, minutes);
  if (needed <= kMaxBufferMegabytes)
    return held +
           format("; -b %.0f holds %.0f minutes, a side of a C90.\n", needed, kLongSideMinutes);
  return held + format("; even -b %u holds only %.0f minutes.\n", unsigned(kMaxBufferMegabytes),
                       minutes * kMaxBufferMegabytes / megabytes);
}

}  // namespace dubrec
