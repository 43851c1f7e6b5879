// Jetload: the default block, [start LE][end LE][data] with no checksum, after a pilot of
// only a few bit-0 pulses and a sync of two bytes. That much is found by chance in the data
// of loaders with pulses of about its lengths (Bleepload's, Cyberload's), so its pulses
// must also stand to each other as Jetload's do, which no speed changes. And pulses of one
// length in whole TAP units measure the tape's speed no closer than one unit in 51: the
// sync's pulses of both lengths measure it better.
#include <cmath>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

// How far the ratio of the measured bit-1 and bit-0 lengths may be from the format's.
constexpr double kRatioLimit = 0.05;

}  // namespace

bool read_jetload(TurboBody& body) {
  TurboBlock pilot = body.begin();
  const TapeUnits& t = body.in.tape();
  double ratio = body.scale() * pilot.speed;  // the clock's alone
  double sum[2] = {}, count[2] = {};
  for (size_t i = pilot.pilot_wave; i < pilot.first_wave; ++i) {
    int one = body.in.classes()(t[i]) & kPulseOne;
    sum[one] += t[i];
    ++count[one];
  }
  if (count[0] == 0 || count[1] == 0) return false;
  double zero = sum[0] / count[0], one = sum[1] / count[1];
  double want = double(body.format.one_units) / body.format.zero_units;
  if (std::abs(one / zero / want - 1) > kRatioLimit) return false;
  size_t kept = body.blocks.size();
  if (!body.addresses_data_check()) return false;
  double expected = (count[0] * body.format.zero_units + count[1] * body.format.one_units) * ratio;
  if (body.blocks.size() > kept) body.blocks.back().speed = expected / (sum[0] + sum[1]);
  return true;
}

}  // namespace dubrec
