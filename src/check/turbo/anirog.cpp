// Anirog: Turbo Tape 64's pulses, pilot and countdown, but one block per file and no name:
// [flag][start LE][end LE][data], no checksum; the loader skips blocks of flag 0. Its flag ($01) is
// also Turbo Tape's ID of a BASIC header, so a block is taken for Anirog only where it ends as
// Anirog's do: at a pause, or at the next pilot whose block has a flag again. A Turbo Tape header
// goes on into $20 padding and a data block of ID $00.
#include <algorithm>
#include <array>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint8_t kPilotByte = 0x02;
// Pulses that may stand between a block's last byte and the pause (the motor stopping).
constexpr size_t kStrays = 16;
// Where the next pilot may start, and the shortest pilot taken for one (pulses, bytes).
constexpr size_t kNextPilotReach = 100;
constexpr uint16_t kNextPilotMin = 16;
// What a Turbo Tape header read as Anirog holds after the addresses: its $B0 copy and name,
// then spaces of padding, or (a short header) the data block's pilot. Looked at before the
// rest is read, as a Turbo Tape header's "data" would run on through its data block.
constexpr size_t kNameEnd = 17, kSample = 8;
constexpr uint8_t kPadding = 0x20;

bool is_turbo_tape_header(std::span<const uint8_t> first) {
  if (first.size() < kNameEnd + kSample) return false;
  for (uint8_t filler : {kPadding, kPilotByte}) {
    bool all = true;
    for (size_t i = kNameEnd; i < first.size(); ++i)
      all = all && first[i] == filler;
    if (all) return true;
  }
  return false;
}

bool ends_as_anirog(const TurboBody& body) {
  if (body.ends_within(kStrays)) return true;
  std::optional<uint8_t> flag =
      body.byte_after_next_pilot(kPilotByte, kNextPilotMin, kNextPilotReach);
  return flag && *flag != 0;
}

}  // namespace

bool read_anirog_block(TurboBody& body) {
  TurboReader& in = body.in;
  TurboBlock b = body.begin();
  uint8_t h[5];
  if (!in.bytes(h) || in.read_errors() > 0) return false;
  // Its loader skips a block of flag 0, which is Turbo Tape's data ID: where a Turbo Tape
  // header waits for its data, that is what it is.
  if (h[0] == 0 && body.tape.open_header) return false;
  uint32_t start = h[1] | h[2] << 8;
  uint32_t end = h[3] | h[4] << 8;
  if (end <= start) return false;
  b.start = start;
  b.end = end;
  b.size = end - start;
  std::array<uint8_t, kNameEnd + kSample> first{};
  size_t n = std::min(first.size(), b.size);
  if (!in.bytes(std::span(first).first(n)) || is_turbo_tape_header(std::span(first).first(n)))
    return false;
  in.each_byte(b.size - n, [](uint8_t) {});
  // Cut short, it does not end where its header says: nothing confirms it.
  if (in.cut_off() || !ends_as_anirog(body)) return false;
  body.keep(std::move(b));
  return true;
}

}  // namespace dubrec
