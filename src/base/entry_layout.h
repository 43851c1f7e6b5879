// Which changes of the read line a capture's entries stand for: what the capture loop knows
// and the conversion needs.
#pragma once

namespace dubrec {

struct EntryLayout {
  // Entries at both changes of the read line (the X cables; the C64S interface in half-wave
  // mode), not only at the fall that ends each wave (the C64S interface).
  bool every_change = false;
  // The read line's level before the first change the capture stored.
  bool high_before_first = true;
  // Entry 0 is the first change of the line, or a wrap marker when none came within a turn
  // of the timer (the X cables); else it is a reference taken on a fall, or at once while
  // the line is low (the C64S interface), so that the first interval is a low half.
  bool first_is_change = false;
};

}  // namespace dubrec
