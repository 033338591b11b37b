// Luxury pseudo-random numbers: the subtract-with-borrow generator with
// lags 24 and 10, decimated by luxury level.
#pragma once

#include <cstdint>

namespace uplim {

/// Fills RVEC[0..LENV-1] with the next LENV uniform numbers in (0, 1);
/// initializes with the defaults (seed 314159265, level 3) on first use.
///
///     float r[5];
///     uplim::RANLUX(r, 5);
void RANLUX(float RVEC[], const std::int32_t& LENV);
/// Initializes at luxury level LUX from seed INT and skips K1 + 1e9 * K2 numbers.
void RLUXGO(const std::int32_t& LUX, const std::int32_t& INT, const std::int32_t& K1,
            const std::int32_t& K2);
/// Reports the level, the seed and the count (K1 + 1e9 * K2) of numbers made.
void RLUXAT(std::int32_t& LOUT, std::int32_t& INOUT, std::int32_t& K1, std::int32_t& K2);
/// Writes the 25-word state vector into ISDEXT[0..24].
void RLUXUT(std::int32_t ISDEXT[]);
/// Restores the state from the 25 words ISDEXT[0..24] written by RLUXUT.
void RLUXIN(const std::int32_t ISDEXT[]);

}  // namespace uplim
