// The trace switches of the solver: `debug` (UpperLim) and `debug2` (fup).
// Both are off and nothing in the library turns them on; they exist so that a
// developer can follow a search, and the tests switch them on to check the
// trace lines.
#pragma once

namespace uplim::detail {

extern bool upperlim_debug;
extern bool fup_debug2;

}  // namespace uplim::detail
