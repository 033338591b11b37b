// Production-size table files of all seven kinds, written once per process
// into a temporary working directory.
#pragma once

#include "table_fixtures.hpp"

namespace uplim::bench {

inline void use_production_tables() {
  static uplim::testing::TempDir dir;
  static bool written = [] {
    uplim::testing::TableSet::full().write();
    return true;
  }();
  (void)written;
}

}  // namespace uplim::bench
