// Luxury pseudo-random numbers: the subtract-with-borrow generator with
// lags 24 and 10 and base 2^24 (Marsaglia and Zaman), decimated by luxury
// level as proposed by Luscher, seeded from L'Ecuyer's congruential
// generator. The five entries share one process-wide state; they work in
// single precision with 32-bit integers. Messages go to standard output.
//
// Arguments the generator cannot honour are refused, each with one line on
// standard output, and never change the state:
// - RANLUX with LENV < 0 delivers nothing, leaves the count as it is and does
//   not even perform the default initialization;
// - RLUXGO with K1 < 0 or K2 < 0 sets the level and the seed as asked and
//   skips nothing: the generator starts at the beginning of that seed's
//   sequence with the count 0;
// - RLUXIN refuses a vector that RLUXUT cannot have written (a seed word
//   outside 0..2^24-1, lag positions outside 1..24 or not 14 apart, an
//   in-group count above 23) and keeps the previous state, or stays
//   uninitialized if it was.
// The count kount + 1e9 * mkount stays exact however many numbers a single
// call adds.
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
/// LUX is a level 0 to 4 (negative: 3) or a p-value 24 to 2000; INT <= 0
/// takes the default seed.
///
///     uplim::RLUXGO(4, 12345, 0, 0);  // level 4, seed 12345, from the start
void RLUXGO(const std::int32_t& LUX, const std::int32_t& INT, const std::int32_t& K1,
            const std::int32_t& K2);
/// Reports the level, the seed and the count (K1 + 1e9 * K2) of numbers made;
/// passed back to RLUXGO they restart the sequence at this point.
///
///     std::int32_t lux, seed, k1, k2;
///     uplim::RLUXAT(lux, seed, k1, k2);
///     uplim::RLUXGO(lux, seed, k1, k2);  // continues where RLUXAT was called
void RLUXAT(std::int32_t& LOUT, std::int32_t& INOUT, std::int32_t& K1, std::int32_t& K2);
/// Writes the 25-word state vector into ISDEXT[0..24] (words 1 to 25).
///
///     std::int32_t state[25];
///     uplim::RLUXUT(state);
void RLUXUT(std::int32_t ISDEXT[]);
/// Restores the state from the 25 words ISDEXT[0..24] written by RLUXUT.
///
///     uplim::RLUXIN(state);  // continues exactly where RLUXUT was called
void RLUXIN(const std::int32_t ISDEXT[]);

}  // namespace uplim
