// The comparison of a recording with its source as key=value lines, for scripts.
#pragma once

#include <string>

#include "realtime/tape_comparison.h"

namespace dubrec::realtime {

// `marks`: the check of the uncertain list, where one came with the recording.
std::string comparison_report(const TapeComparison& c, const MarkCheck* marks);

}  // namespace dubrec::realtime
