#include "tap/convert.h"

namespace dubrec {
namespace {

struct ItemList {
  std::vector<TapItem> items;
  void write_pulse_byte(uint8_t value) { items.push_back(TapItem::pulse_byte(value)); }
  void write_longpulse(int64_t value) { items.push_back(TapItem::long_pulse(value)); }
};

}  // namespace

std::vector<TapItem> convert_to_items(const uint8_t* buffer, int32_t pulse_count, uint32_t freq) {
  ItemList list;
  if (pulse_count > 0) list.items.reserve(std::size_t(pulse_count));
  convert_pulses(buffer, pulse_count, freq, list);
  return std::move(list.items);
}

}  // namespace dubrec
