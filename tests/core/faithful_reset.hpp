// Makes the faithful routines load their tables again on their next use, as
// in a fresh process, so that one test binary can use several table folders.
#pragma once

#include "uplim/table_storage.hpp"

namespace uplim::testing {

inline void reload_faithful_tables() {
  cmaxinf_switches = CMaxinfSwitches{};
  y_vs_clf_state.first = true;
  conflev_state.first = true;
  conflevnew_state = ConfLevNewState{};
  cinf_state.first = true;
}

}  // namespace uplim::testing
