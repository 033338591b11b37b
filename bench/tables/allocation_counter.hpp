// Counts the allocations of the benchmark process, to show that lookups
// allocate nothing once the tables are loaded.
#pragma once

#include <cstdint>

namespace uplim::bench {

/// Number of calls of the global operator new so far.
std::uint64_t allocations();

}  // namespace uplim::bench
