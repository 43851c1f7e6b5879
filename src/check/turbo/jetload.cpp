// Jetload: the default block, [start LE][end LE][data] with no checksum, after a pilot of
// only a few bit-0 pulses. Pulses of one length in whole TAP units measure the tape's speed
// no closer than one unit in 51; the sync's two bytes add pulses of both lengths.
#include "check/turbo/bodies.h"

namespace dubrec {

bool read_jetload(TurboBody& body) {
  TurboBlock pilot = body.begin();
  const TapeUnits& t = body.in.tape();
  double ratio = body.scale() * pilot.speed;  // the clock's alone
  double measured = 0, expected = 0;
  for (size_t i = pilot.pilot_wave; i < pilot.first_wave; ++i) {
    bool one = body.in.classes()(t[i]) & kPulseOne;
    measured += t[i];
    expected += (one ? body.format.one_units : body.format.zero_units) * ratio;
  }
  size_t kept = body.blocks.size();
  if (!body.addresses_data_check()) return false;
  if (body.blocks.size() > kept && measured > 0) body.blocks.back().speed = expected / measured;
  return true;
}

}  // namespace dubrec
