// The status codes of the table routines, by name (the numbers are those the
// routines have always returned, documented in uplim/faithful/tables.hpp).
#pragma once

#include <cstdint>

namespace uplim::detail {

// ConfLev and ConfLevNew.
inline constexpr std::int64_t kLevelFromTable = 0;
inline constexpr std::int64_t kLevelApproximated =
    1;                                            // outside the table: GAMDIS or its second level
inline constexpr std::int64_t kLevelInvalid = 2;  // negative or NaN m or mu, NaN x: -1

// y_vs_CLf.
inline constexpr std::int64_t kDeviationFromTable = 0;
inline constexpr std::int64_t kDeviationPowerLaw = 1;        // carried to f = 0.01 (or 0.1)
inline constexpr std::int64_t kDeviationNormalQuantile = 2;  // the normal-quantile form
inline constexpr std::int64_t kDeviationCLAboveTop = 3;      // refused: CL > 0.9999
inline constexpr std::int64_t kDeviationFAboveOne = 4;       // refused: f > 1
inline constexpr std::int64_t kDeviationCLBelowGrid = 5;     // refused: f >= 0.01 and CL < 0.8
inline constexpr std::int64_t kDeviationQuantileFailed = 6;  // refused: the quantile failed
inline constexpr std::int64_t kDeviationNotANumber = 7;  // refused: NaN, or CL < 0 with f < 0.01

// Cinf.
inline constexpr std::int64_t kLargeLevelFromTable = 0;
inline constexpr std::int64_t kLargeLevelPowerLaw = 1;    // f below 0.01
inline constexpr std::int64_t kLargeLevelBelowTable = 2;  // deviation below the table: 1
inline constexpr std::int64_t kLargeLevelAboveTable = 3;  // deviation above the table: 0
inline constexpr std::int64_t kLargeLevelFAboveOne = 4;   // 1
inline constexpr std::int64_t kLargeLevelFTiny = 5;       // f < 1e-10: 1
inline constexpr std::int64_t kLargeLevelNotANumber = 6;  // NaN

}  // namespace uplim::detail
