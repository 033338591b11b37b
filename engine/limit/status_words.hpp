// The values of UpperLim's status word and the status codes the search reads,
// by name (the numbers of LimitFlag in uplim/core/limit.hpp).
#pragma once

#include <cstdint>

#include "tables/status_codes.hpp"

namespace uplim::detail {

// Iflag.
inline constexpr std::int64_t kEstimateNotConverged = 1;
inline constexpr std::int64_t kEstimateStatusUnit = 4;       // times y_vs_CLf's status (1 or 2)
inline constexpr std::int64_t kBestEstimateStatusUnit = 16;  // times the best interval's status
inline constexpr std::int64_t kSearchFailed = 64;
inline constexpr std::int64_t kZeroLimit = 192;  // the early zero result: 64 + 128
inline constexpr std::int64_t kFurtherRoots = 256;
inline constexpr std::int64_t kLargestRootMoved =
    512;  // the limit is a larger root than the plain search's

// Status codes the search reads (tables/status_codes.hpp) and the objective's own.
inline constexpr std::int64_t kLevelRefused = kLevelInvalid;
inline constexpr std::int64_t kLastDeviationForm = kDeviationNormalQuantile;  // above: refused
inline constexpr std::int64_t kObjectiveVoid = 5;     // fup: a level could not be computed
inline constexpr std::int64_t kLastUsableStatus = 4;  // above this, the search failed

}  // namespace uplim::detail
