// The luxury generator: Marsaglia and Zaman's subtract-with-borrow recurrence
// with lags 24 and 10 on multiples of 2^-24, decimated after every 24 numbers
// by a number of discarded ones fixed by the luxury level, and seeded from
// L'Ecuyer's multiplicative congruential generator (40014, 2147483563).
#include "uplim/faithful/ranlux.hpp"

#include <cstdint>
#include <span>

#include "uplim/faithful/records.hpp"

namespace uplim {
namespace {

using records::Format;
using records::TextOutput;

constexpr std::int32_t DEFAULT_SEED = 314159265;
constexpr std::int32_t DEFAULT_LEVEL = 3;
constexpr std::int32_t MAX_P_VALUE = 2000;
constexpr std::int32_t BILLION = 1000000000;
// Numbers discarded after every 24 delivered, by luxury level 0 to 4; the
// p-values (group lengths) are these plus 24: 24, 48, 97, 223, 389.
constexpr std::int32_t NDSKIP[5] = {0, 24, 73, 199, 365};
constexpr std::int32_t TWO_24 = 16777216;

// The state shared by the five entries. Arrays start at index 1 (element 0 is
// unused) so that the lag positions read as they are written in word 25.
struct Generator {
  std::int32_t luxlev = DEFAULT_LEVEL;
  bool notyet = true;
  std::int32_t i24 = 24;
  std::int32_t j24 = 10;
  std::int32_t inseed = 0;
  std::int32_t kount = 0;
  std::int32_t mkount = 0;
  float twom24 = 0;
  float twom12 = 0;
  std::int32_t nskip = 0;
  std::int32_t in24 = 0;
  float seeds[25] = {};
  std::int32_t next[25] = {};
  float carry = 0;
};

Generator& generator() {
  static Generator state;
  return state;
}

TextOutput& out() {
  return TextOutput::standard_output();
}

float step(Generator& g) {
  float uni = g.seeds[g.j24] - g.seeds[g.i24] - g.carry;
  if (uni < 0) {
    uni = uni + 1.0f;
    g.carry = g.twom24;
  } else {
    g.carry = 0;
  }
  g.seeds[g.i24] = uni;
  g.i24 = g.next[g.i24];
  g.j24 = g.next[g.j24];
  return uni;
}

// N generation steps whose values are not delivered: the throw-away after a
// group, and the advance of RLUXGO.
void advance(Generator& g, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k) step(g);
}

// Adds to the count kount + 1e9 * mkount, keeping kount below 1e9. The sum is
// formed in 64 bits and carried as often as needed, so that one long call
// (which can add more than 1e9, and more than a 32-bit integer holds) keeps
// the count right.
void add_to_count(Generator& g, std::int64_t n) {
  std::int64_t k = static_cast<std::int64_t>(g.kount) + n;
  while (k >= BILLION) {
    ++g.mkount;
    k -= BILLION;
  }
  g.kount = static_cast<std::int32_t>(k);
}

void set_circular_predecessors(Generator& g) {
  for (std::int32_t i = 1; i <= 24; ++i) g.next[i] = i - 1;
  g.next[1] = 24;
}

float two_to_minus_24() {
  float t = 1;
  for (int i = 0; i < 24; ++i) t = t * 0.5f;
  return t;
}

void seed_from(Generator& g, std::int32_t jseed) {
  std::int32_t iseeds[25];
  g.twom24 = 1;
  for (std::int32_t i = 1; i <= 24; ++i) {
    g.twom24 = g.twom24 * 0.5f;
    // Schrage's form of 40014 * JSEED mod 2147483563 without 32-bit overflow.
    const std::int32_t k = jseed / 53668;
    jseed = 40014 * (jseed - k * 53668) - k * 12211;
    if (jseed < 0) jseed = jseed + 2147483563;
    iseeds[i] = jseed % TWO_24;
  }
  g.twom12 = g.twom24 * 4096;
  for (std::int32_t i = 1; i <= 24; ++i) g.seeds[i] = static_cast<float>(iseeds[i]) * g.twom24;
  set_circular_predecessors(g);
  g.i24 = 24;
  g.j24 = 10;
  g.carry = 0;
  if (g.seeds[24] == 0) g.carry = g.twom24;
}

void default_initialization(Generator& g) {
  static const Format seed_line("(A,I12)");
  static const Format level_line("(A,I2,A,I4)");
  g.notyet = false;
  const std::int32_t jseed = DEFAULT_SEED;
  g.inseed = jseed;
  out().write(seed_line, {" RANLUX DEFAULT INITIALIZATION: ", jseed});
  g.luxlev = DEFAULT_LEVEL;
  g.nskip = NDSKIP[DEFAULT_LEVEL];
  g.in24 = 0;
  g.kount = 0;
  g.mkount = 0;
  out().write(level_line,
              {" RANLUX DEFAULT LUXURY LEVEL =  ", g.luxlev, "      p =", g.nskip + 24});
  seed_from(g, jseed);
}

// Why a restore vector cannot have come from RLUXUT, or nullptr if it can:
// the seeds must be whole multiples of 2^-24 below 1, the lag positions 1 to
// 24 and 14 apart (as every generation step keeps them), the in-group count
// 0 to 23. Such a vector would deliver numbers outside (0, 1) or index
// outside the state.
const char* restore_vector_fault(const std::int32_t isdext[], std::int32_t& word) {
  for (std::int32_t i = 0; i < 24; ++i) {
    if (isdext[i] < 0 || isdext[i] >= TWO_24) {
      word = i + 1;
      return " IS NOT A SEED FROM 0 TO 16777215; STATE UNCHANGED";
    }
  }
  word = 25;
  // In 64 bits: the magnitude of the most negative word does not fit in 32
  // (that word has lag position 48 and is refused below).
  const std::int64_t isd = isdext[24] < 0 ? -static_cast<std::int64_t>(isdext[24]) : isdext[24];
  const std::int64_t i24 = isd % 100;
  const std::int64_t j24 = (isd / 100) % 100;
  const std::int64_t in24 = (isd / 10000) % 100;
  if (i24 < 1 || i24 > 24 || j24 < 1 || j24 > 24 || (i24 - j24 + 24) % 24 != 14) {
    return " HOLDS LAG POSITIONS RLUXUT CANNOT WRITE; STATE UNCHANGED";
  }
  if (in24 > 23) return " HOLDS A GROUP POSITION ABOVE 23; STATE UNCHANGED";
  return nullptr;
}

}  // namespace

void RANLUX(float RVEC[], const std::int32_t& LENV) {
  Generator& g = generator();
  const std::int32_t lenv = LENV;
  if (lenv < 0) {
    static const Format negative_length("(A,I12,A)");
    out().write(negative_length,
                {" RANLUX ILLEGAL LENGTH, LENV =", lenv, "  NOTHING DELIVERED, STATE UNCHANGED"});
    return;
  }
  if (g.notyet) default_initialization(g);
  for (std::int32_t ivec = 0; ivec < lenv; ++ivec) {
    const float uni = step(g);
    RVEC[ivec] = uni;
    // Small numbers get low-order bits from the next lagged value, so that
    // none is ever exactly 0.
    if (uni < g.twom12) {
      RVEC[ivec] = RVEC[ivec] + g.twom24 * g.seeds[g.j24];
      if (RVEC[ivec] == 0) RVEC[ivec] = g.twom24 * g.twom24;
    }
    ++g.in24;
    if (g.in24 == 24) {
      g.in24 = 0;
      add_to_count(g, g.nskip);
      advance(g, g.nskip);
    }
  }
  add_to_count(g, lenv);
}

void RLUXGO(const std::int32_t& LUX, const std::int32_t& INT, const std::int32_t& K1,
            const std::int32_t& K2) {
  static const Format illegal_level("(A,I7)");
  static const Format level_line("(A,I2,A,I4)");
  static const Format p_value_line("(A,I5)");
  static const Format text_line("(A)");
  static const Format seeds_line("(A,3I12)");
  static const Format negative_count("(A,2I12,A)");
  static const Format restart_error("(A/A,3I11,A,I5)");
  Generator& g = generator();
  const std::int32_t lux = LUX, seed = INT, k1 = K1, k2 = K2;

  if (lux < 0) {
    g.luxlev = DEFAULT_LEVEL;
  } else if (lux <= 4) {
    g.luxlev = lux;
  } else if (lux >= 24 && lux <= MAX_P_VALUE) {
    g.luxlev = lux;
    for (std::int32_t level = 0; level <= 4; ++level) {
      if (lux == NDSKIP[level] + 24) g.luxlev = level;
    }
  } else {
    out().write(illegal_level, {" RANLUX ILLEGAL LUXURY RLUXGO: ", lux});
    g.luxlev = 4;
  }
  if (g.luxlev <= 4) {
    g.nskip = NDSKIP[g.luxlev];
    out().write(level_line,
                {" RANLUX LUXURY LEVEL SET BY RLUXGO :", g.luxlev, "     P=", g.nskip + 24});
  } else {
    g.nskip = g.luxlev - 24;
    out().write(p_value_line, {" RANLUX P-VALUE SET BY RLUXGO TO:", g.luxlev});
  }
  g.in24 = 0;

  if (seed < 0) out().write(text_line, {" Illegal initialization by RLUXGO, negative input seed"});
  std::int32_t jseed;
  if (seed > 0) {
    jseed = seed;
    out().write(seeds_line, {" RANLUX INITIALIZED BY RLUXGO FROM SEEDS", seed, k1, k2});
  } else {
    jseed = DEFAULT_SEED;
    out().write(text_line, {" RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED"});
  }
  g.inseed = jseed;
  g.notyet = false;
  seed_from(g, jseed);

  // A count of generated numbers cannot be negative: start at the beginning.
  if (k1 < 0 || k2 < 0) {
    out().write(negative_count, {" RANLUX ILLEGAL COUNT RLUXGO:", k1, k2,
                                 "  NEGATIVE, NOTHING SKIPPED, COUNT SET TO 0"});
    g.kount = 0;
    g.mkount = 0;
    return;
  }
  g.kount = k1;
  g.mkount = k2;
  if (k1 == 0 && k2 == 0) return;

  // Skip K1 + 1e9 * K2 generated numbers: the count includes the discarded
  // ones, so no throw-away pattern applies here.
  for (std::int64_t outer = 1; outer <= static_cast<std::int64_t>(k2) + 1; ++outer) {
    advance(g, outer == static_cast<std::int64_t>(k2) + 1 ? k1 : BILLION);
  }
  // Position in the current group of p = nskip + 24 numbers.
  const std::int64_t p = g.nskip + 24;
  std::int64_t position = k1 % p;
  if (k2 > 0) position = (k2 * (BILLION % p) + position) % p;
  g.in24 = static_cast<std::int32_t>(position);
  if (g.in24 > 23) {
    out().write(restart_error, {"  Error in RESTARTING with RLUXGO:", "  The values", seed, k1, k2,
                                " cannot occur at luxury level", g.luxlev});
    g.in24 = 0;
  }
}

void RLUXAT(std::int32_t& LOUT, std::int32_t& INOUT, std::int32_t& K1, std::int32_t& K2) {
  const Generator& g = generator();
  LOUT = g.luxlev;
  INOUT = g.inseed;
  K1 = g.kount;
  K2 = g.mkount;
}

void RLUXUT(std::int32_t ISDEXT[]) {
  const Generator& g = generator();
  for (std::int32_t i = 1; i <= 24; ++i) {
    ISDEXT[i - 1] = static_cast<std::int32_t>(g.seeds[i] * 4096 * 4096);
  }
  std::int64_t word = g.i24 + 100 * g.j24 + 10000 * g.in24 + std::int64_t{1000000} * g.luxlev;
  if (g.carry > 0) word = -word;
  ISDEXT[24] = static_cast<std::int32_t>(word);
}

void RLUXIN(const std::int32_t ISDEXT[]) {
  static const Format refused("(A,I2,A,I12,A)");
  static const Format text_line("(A)");
  static const Format words("(5X,5I12)");
  static const Format level_line("(A,I2)");
  static const Format p_value_line("(A,I5)");
  static const Format illegal_level("(A,I5)");
  Generator& g = generator();

  std::int32_t word = 0;
  if (const char* fault = restore_vector_fault(ISDEXT, word)) {
    out().write(refused,
                {" RANLUX ILLEGAL STATE VECTOR RLUXIN, WORD", word, " =", ISDEXT[word - 1], fault});
    return;
  }

  g.notyet = false;
  g.twom24 = two_to_minus_24();
  set_circular_predecessors(g);
  g.twom12 = g.twom24 * 4096;
  out().write(text_line, {" FULL INITIALIZATION OF RANLUX WITH 25 INTEGERS:"});
  out().write(words, {std::span<const std::int32_t>(ISDEXT, 25)});
  for (std::int32_t i = 1; i <= 24; ++i) {
    g.seeds[i] = static_cast<float>(ISDEXT[i - 1]) * g.twom24;
  }
  g.carry = ISDEXT[24] < 0 ? g.twom24 : 0.0f;
  const std::int32_t isd = ISDEXT[24] < 0 ? -ISDEXT[24] : ISDEXT[24];
  g.i24 = isd % 100;
  g.j24 = (isd / 100) % 100;
  g.in24 = (isd / 10000) % 100;
  g.luxlev = isd / 1000000;
  if (g.luxlev <= 4) {
    g.nskip = NDSKIP[g.luxlev];
    out().write(level_line, {" RANLUX LUXURY LEVEL SET BY RLUXIN TO: ", g.luxlev});
  } else if (g.luxlev >= 24) {
    g.nskip = g.luxlev - 24;
    out().write(p_value_line, {" RANLUX P-VALUE SET BY RLUXIN TO:", g.luxlev});
  } else {
    g.nskip = NDSKIP[4];
    out().write(illegal_level, {" RANLUX ILLEGAL LUXURY RLUXIN: ", g.luxlev});
    g.luxlev = 4;
  }
  g.inseed = -1;
}

}  // namespace uplim
