// The luxury generator against a reference written from the recurrence,
// its restarts, messages and refusals. Each test runs in a process of its
// own (CTest), so the tests that need a generator never initialized get one.
#include "uplim/faithful/ranlux.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "capture_stdout.hpp"

namespace {

using uplim::RANLUX;
using uplim::RLUXAT;
using uplim::RLUXGO;
using uplim::RLUXIN;
using uplim::RLUXUT;

// The sequence as integers: x(n) = x(n - 10) - x(n - 24) - c(n - 1) modulo
// 2^24, with borrow c(n) = 1 when the difference was negative. The first 24
// values are L'Ecuyer's generator s <- 40014 s mod 2147483563 taken modulo
// 2^24, the 24th of them the oldest. Of every p values the first 24 are
// delivered as x / 2^24; one below 2^-12 gets x(n - 9) / 2^48 added (the
// nearest float of the exact sum), and a 0 becomes 2^-48.
class ReferenceGenerator {
 public:
  // Seeds of 32 bits keep 40014 * seed near 8.6e13 at most, well inside 64 bits. The modulus is
  // applied before the product is cut to its low 24 bits, so the next step starts from the full
  // seed and not from the stored value.
  ReferenceGenerator(std::int64_t seed, int p) : p_(p) {
    std::int64_t first[24];
    for (auto& v : first) {
      seed = 40014 * seed % 2147483563;
      v = seed % (1 << 24);
    }
    // Pushed backwards so that x_ runs from oldest to newest: first[23] lands at index 0. The
    // first generate() then subtracts x_[0], which is first[23], from x_[14], which is first[9].
    for (int k = 23; k >= 0; --k) x_.push_back(first[k]);
    borrow_ = first[23] == 0 ? 1 : 0;
  }

  // Delivers one number and, when it was the 24th of its group, generates the p - 24 discarded
  // ones at once. The discard belongs to the end of a group, not to the start of the next, which
  // matches the count RANLUX reports after exactly 24 numbers.
  float next() {
    const std::int64_t x = generate();
    // Exact, because a whole number below 2^24 fits a float's significand and the division only
    // changes the exponent.
    float value = static_cast<float>(x) / (1 << 24);
    if (x < (1 << 12)) {
      // generate() has already appended x, so size - 10 is x(n - 9). The sum is exact in double:
      // it is a whole multiple of 2^-48 below 2^36 such units. The cast to float is therefore the
      // only rounding.
      const double exact = std::ldexp(static_cast<double>(x), -24) +
                           std::ldexp(static_cast<double>(x_[x_.size() - 10]), -48);
      value = exact == 0 ? std::ldexp(1.0f, -48) : static_cast<float>(exact);
    }
    if (++delivered_in_group_ == 24) {
      delivered_in_group_ = 0;
      for (int k = 24; k < p_; ++k) generate();
    }
    return value;
  }

  std::vector<float> next(int n) {
    std::vector<float> v;
    for (int k = 0; k < n; ++k) v.push_back(next());
    return v;
  }

 private:
  // Appends and returns one raw value. The history is not trimmed, and the constructor's 24
  // entries make both look-backs valid from the first call.
  std::int64_t generate() {
    const std::size_t n = x_.size();
    // The difference is at least -(2^24 - 1) - 1 = -2^24, so adding 2^24 once brings it back to 0
    // through 2^24 - 1. For example 5 - 7 with a borrow of 1 gives -3, stored as 16777213 with the
    // new borrow 1.
    std::int64_t x = x_[n - 10] - x_[n - 24] - borrow_;
    borrow_ = x < 0 ? 1 : 0;
    if (x < 0) x += 1 << 24;
    x_.push_back(x);
    return x;
  }

  int p_;
  std::vector<std::int64_t> x_;
  int borrow_ = 0;
  // Stays from 0 to 23 between calls; reaching 24 triggers the discard and the reset.
  int delivered_in_group_ = 0;
};

// Takes the next n numbers from the one generator shared by the whole process, so every call moves
// on the state that later checks see. With n = 0 the vector is empty and the state stays where it
// is once initialized.
std::vector<float> ranlux(int n) {
  std::vector<float> v(n);
  RANLUX(v.data(), n);
  return v;
}

// For calls that may trigger the default initialization and its two lines. GoogleTest allows one
// capture of standard output at a time, so this and the other quiet helpers must not be called
// inside captured_stdout.
std::vector<float> ranlux_quietly(int n) {
  std::vector<float> v;
  captured_stdout([&] { v = ranlux(n); });
  return v;
}

void quietly(void (*entry)(const std::int32_t*), const std::int32_t* words) {
  captured_stdout([&] { entry(words); });
}

void rluxgo_quietly(std::int32_t lux, std::int32_t seed, std::int32_t k1 = 0, std::int32_t k2 = 0) {
  captured_stdout([&] { RLUXGO(lux, seed, k1, k2); });
}

// What RLUXAT reports. lux is a level number or, for other lengths, the P-value itself; seed is 0
// before initialization and -1 after a restore from a state vector; k1 counts generated numbers
// including discarded ones, and k2 the billions carried out of k1.
struct Position {
  std::int32_t lux, seed, k1, k2;
};
Position position() {
  Position p{};
  RLUXAT(p.lux, p.seed, p.k1, p.k2);
  return p;
}

// The luxury argument and the group length p it stands for: 24 numbers delivered and p - 24
// discarded. The last entry, 100, is no level number but a P-value used directly.
struct Level {
  std::int32_t lux;
  int p;
};
constexpr Level kLevels[] = {{0, 24}, {1, 48}, {2, 97}, {3, 223}, {4, 389}, {100, 100}};

// Runs `checks` in a new process of this test binary, where the generator is
// as at program start whatever the tests before it have done with it.
void in_fresh_process(void (*checks)()) {
  // The threadsafe style starts the test binary again instead of only forking. A plain fork would
  // inherit the generator's current state and the checks would not see it as at program start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed EXPECT in the child is not seen by the parent, so it is passed on as exit code 1.
  // _Exit skips the normal shutdown, hence the explicit flush before it. The checks come as a
  // plain function pointer, so only lambdas without captures can be given.
  EXPECT_EXIT(
      {
        checks();
        std::fflush(stdout);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Ranlux, FirstCallInitializesWithTheDefaults) {
  std::vector<float> v;
  EXPECT_EQ(captured_stdout([&] { v = ranlux(5); }),
            " RANLUX DEFAULT INITIALIZATION:    314159265\n"
            " RANLUX DEFAULT LUXURY LEVEL =   3      p = 223\n");
  EXPECT_EQ(v, ReferenceGenerator(314159265, 223).next(5));
  // Later calls print nothing and go on with the same sequence.
  std::vector<float> more;
  EXPECT_EQ(captured_stdout([&] { more = ranlux(1000); }), "");
  // A new reference is needed because the one above was a temporary; its first five numbers are
  // skipped to line it up with the generator.
  ReferenceGenerator reference(314159265, 223);
  reference.next(5);
  EXPECT_EQ(more, reference.next(1000));
  const Position at = position();
  EXPECT_EQ(at.lux, 3);
  EXPECT_EQ(at.seed, 314159265);
}

// 600 numbers are 25 whole groups, so a wrong discard length shows up from the 25th number on. The
// comparison is exact, without tolerance. The largest seed lies above the modulus 2147483563 and
// so exercises the first reduction.
TEST(Ranlux, EveryLevelAndSeedFollowsTheRecurrence) {
  for (const Level& level : kLevels) {
    for (std::int32_t seed : {1, 12345, 2147483647}) {
      rluxgo_quietly(level.lux, seed);
      const std::vector<float> v = ranlux_quietly(600);
      EXPECT_EQ(v, ReferenceGenerator(seed, level.p).next(600))
          << "level " << level.lux << ", seed " << seed;
      // Both ends are excluded: the largest value is (2^24 - 1) / 2^24, and a 0 is delivered as
      // 2^-48.
      for (float x : v) {
        EXPECT_GT(x, 0.0f);
        EXPECT_LT(x, 1.0f);
      }
    }
  }
}

TEST(Ranlux, DefaultSeedThroughRluxgoGivesTheDefaultSequence) {
  EXPECT_EQ(captured_stdout([] { RLUXGO(3, 0, 0, 0); }),
            " RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223\n"
            " RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED\n");
  std::vector<float> v;
  // RLUXGO counts as the initialization, so the first RANLUX call after it must not print the
  // default lines.
  EXPECT_EQ(captured_stdout([&] { v = ranlux(300); }), "");
  EXPECT_EQ(v, ReferenceGenerator(314159265, 223).next(300));
}

TEST(Ranlux, CountIncludesTheDiscardedNumbers) {
  rluxgo_quietly(3, 7);
  ranlux(10);
  EXPECT_EQ(position().k1, 10);
  // These 14 complete the first group of 24, and the discard is counted within this same call.
  ranlux(14);
  const Position at = position();
  EXPECT_EQ(at.lux, 3);
  EXPECT_EQ(at.seed, 7);
  EXPECT_EQ(at.k1, 223);  // 24 delivered and 199 discarded
  EXPECT_EQ(at.k2, 0);
}

TEST(Ranlux, RestartFromTheReportedPositionContinuesTheSequence) {
  for (const Level& level : kLevels) {
    // The lengths stop just before, at and just after a group end, and further on inside later
    // groups. At level 2, 250 numbers are 10 groups and 10 more, so the reported count is 10 * 97
    // + 10 = 980.
    for (int before : {1, 23, 24, 25, 100, 250}) {
      rluxgo_quietly(level.lux, 4711);
      ranlux(before);
      const Position at = position();
      // Taken before the restart, since it must come from the undisturbed sequence; the position
      // has to be read before it, because these 100 numbers move it.
      const std::vector<float> expected = ranlux(100);
      rluxgo_quietly(at.lux, at.seed, at.k1, at.k2);
      EXPECT_EQ(position().k1, at.k1);
      EXPECT_EQ(ranlux(100), expected) << "level " << level.lux << " after " << before;
    }
  }
}

TEST(Ranlux, RestoreFromTheStateVectorContinuesTheSequence) {
  for (const Level& level : kLevels) {
    for (int before : {0, 1, 23, 24, 25, 100, 250}) {
      rluxgo_quietly(level.lux, 99);
      ranlux(before);
      std::int32_t words[25];
      RLUXUT(words);
      const std::vector<float> expected = ranlux(100);
      // Level, seed and place in the group all change here, so a restore that left any of them
      // alone would not reproduce the expected numbers.
      rluxgo_quietly(2, 5);  // somewhere else entirely
      ranlux(37);
      quietly(RLUXIN, words);
      EXPECT_EQ(ranlux(100), expected) << "level " << level.lux << " after " << before;
      // The vector carries the 24 current values and the packed word but not the seed they came
      // from, so RLUXAT reports -1.
      EXPECT_EQ(position().seed, -1);
      EXPECT_EQ(position().lux, level.lux);
    }
  }
}

TEST(Ranlux, LuxuryArgumentSelectsLevelOrPValue) {
  // level is what RLUXAT reports afterwards, p the group length the sequence must follow. A
  // P-value belonging to a level is reported as that level (223 as 3, 24 as 0), a negative
  // argument gives level 3, and 10 and 2001 are refused in favour of level 4.
  struct Case {
    std::int32_t lux;
    std::int32_t level;
    int p;
    const char* printed;
  };
  const Case cases[] = {
      {223, 3, 223, " RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223\n"},
      {24, 0, 24, " RANLUX LUXURY LEVEL SET BY RLUXGO : 0     P=  24\n"},
      {-7, 3, 223, " RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223\n"},
      {100, 100, 100, " RANLUX P-VALUE SET BY RLUXGO TO:  100\n"},
      {2000, 2000, 2000, " RANLUX P-VALUE SET BY RLUXGO TO: 2000\n"},
      {10, 4, 389,
       " RANLUX ILLEGAL LUXURY RLUXGO:      10\n"
       " RANLUX LUXURY LEVEL SET BY RLUXGO : 4     P= 389\n"},
      {2001, 4, 389,
       " RANLUX ILLEGAL LUXURY RLUXGO:    2001\n"
       " RANLUX LUXURY LEVEL SET BY RLUXGO : 4     P= 389\n"},
  };
  for (const Case& c : cases) {
    const std::string printed = captured_stdout([&] { RLUXGO(c.lux, 321, 0, 0); });
    EXPECT_EQ(printed, std::string(c.printed) +
                           " RANLUX INITIALIZED BY RLUXGO FROM SEEDS         321           0"
                           "           0\n")
        << c.lux;
    EXPECT_EQ(position().lux, c.level);
    // 60 numbers pass two group ends, so the discard length is checked and not just the message.
    EXPECT_EQ(ranlux(60), ReferenceGenerator(321, c.p).next(60)) << c.lux;
  }
}

TEST(Ranlux, NegativeSeedFallsBackToTheDefaultSeed) {
  EXPECT_EQ(captured_stdout([] { RLUXGO(1, -5, 0, 0); }),
            " RANLUX LUXURY LEVEL SET BY RLUXGO : 1     P=  48\n"
            " Illegal initialization by RLUXGO, negative input seed\n"
            " RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED\n");
  EXPECT_EQ(position().seed, 314159265);
  EXPECT_EQ(ranlux(50), ReferenceGenerator(314159265, 48).next(50));
}

// Groups at level 1 are 48 long with 24 delivered. A count of 30 is the place 30 within the first
// group, among the discarded numbers, where no caller of RANLUX can have stopped.
TEST(Ranlux, RestartAmongTheDiscardedNumbersIsReported) {
  std::string printed = captured_stdout([] { RLUXGO(1, 5, 30, 0); });
  EXPECT_EQ(printed,
            " RANLUX LUXURY LEVEL SET BY RLUXGO : 1     P=  48\n"
            " RANLUX INITIALIZED BY RLUXGO FROM SEEDS           5          30           0\n"
            "  Error in RESTARTING with RLUXGO:\n"
            "  The values          5         30          0 cannot occur at luxury level    1\n");
  // The group starts afresh at the position reached: 30 numbers skipped.
  ReferenceGenerator skipped(5, 24);
  // With p = 24 the reference discards nothing, so this skips 30 raw numbers. The next 24 raw
  // numbers must then all be delivered, which holds only if the group count restarted at 0.
  skipped.next(30);
  EXPECT_EQ(position().k1, 30);
  EXPECT_EQ(ranlux(24), skipped.next(24));

  // At level 0 every position is delivered, so no restart is ever refused.
  for (std::int32_t k1 : {1, 23, 24, 47, 1000}) {
    printed = captured_stdout([&] { RLUXGO(0, 5, k1, 0); });
    EXPECT_EQ(printed.find("Error"), std::string::npos) << k1;
  }
}

TEST(Ranlux, LengthZeroStillInitializesOnFirstUse) {
  in_fresh_process([] {
    const std::string printed = captured_stdout([] { RANLUX(nullptr, 0); });
    EXPECT_EQ(printed.rfind(" RANLUX DEFAULT INITIALIZATION:", 0), 0u) << printed;
    const Position at = position();
    EXPECT_EQ(at.seed, 314159265);
    EXPECT_EQ(at.k1, 0);
    EXPECT_EQ(ranlux_quietly(30), ReferenceGenerator(314159265, 223).next(30));
  });
}

TEST(Ranlux, ReportsBeforeAnyInitializationGiveTheInitialState) {
  in_fresh_process([] {
    const Position at = position();
    EXPECT_EQ(at.lux, 3);
    EXPECT_EQ(at.seed, 0);
    EXPECT_EQ(at.k1, 0);
    EXPECT_EQ(at.k2, 0);
    std::int32_t words[25];
    RLUXUT(words);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(words[k], 0);
    // Word 25 packs the lag positions 24 and 10, the second times 100, the place in the group
    // times 10000 (0 here) and the level times 1000000. Its sign holds the carry, clear at the
    // start, so the word is 3001024.
    EXPECT_EQ(words[24], 24 + 100 * 10 + 1000000 * 3);
  });
}

std::string expected_restore_listing(const std::int32_t words[25]) {
  std::string s = " FULL INITIALIZATION OF RANLUX WITH 25 INTEGERS:\n";
  for (int line = 0; line < 5; ++line) {
    char buffer[80];
    // A 32-bit integer takes at most 11 characters, so the columns stay 12 wide and a line is 5 +
    // 60 characters and the newline, within the buffer.
    std::snprintf(buffer, sizeof buffer, "     %12d%12d%12d%12d%12d\n", words[5 * line],
                  words[5 * line + 1], words[5 * line + 2], words[5 * line + 3],
                  words[5 * line + 4]);
    s += buffer;
  }
  return s;
}

TEST(Ranlux, RestoreListsTheVectorAndTheLevel) {
  rluxgo_quietly(2, 17);
  ranlux(30);
  std::int32_t words[25];
  RLUXUT(words);
  EXPECT_EQ(captured_stdout([&] { RLUXIN(words); }),
            expected_restore_listing(words) + " RANLUX LUXURY LEVEL SET BY RLUXIN TO:  2\n");

  // 300 is no level's group length, so word 25 holds the P-value in the place of the level and the
  // closing message names a P-value.
  rluxgo_quietly(300, 17);
  ranlux(30);
  RLUXUT(words);
  EXPECT_EQ(captured_stdout([&] { RLUXIN(words); }),
            expected_restore_listing(words) + " RANLUX P-VALUE SET BY RLUXIN TO:  300\n");
}

TEST(Ranlux, RestoreWithAnIllegalLevelUsesLevelFour) {
  rluxgo_quietly(0, 17);
  ranlux(5);
  std::int32_t words[25];
  RLUXUT(words);
  // Level 10 in word 25 (carry sign kept): restored as level 4.
  words[24] = words[24] < 0 ? words[24] - 10000000 : words[24] + 10000000;
  EXPECT_EQ(captured_stdout([&] { RLUXIN(words); }),
            expected_restore_listing(words) + " RANLUX ILLEGAL LUXURY RLUXIN:    10\n");
  EXPECT_EQ(position().lux, 4);
  // 5 delivered before the save; 19 more fill the group, then 365 are discarded.
  ReferenceGenerator reference(17, 389);
  // The reference may use p = 389 from the start although the numbers were drawn at level 0: the
  // first 24 numbers are the same at every level, and the save came after 5.
  reference.next(5);
  EXPECT_EQ(ranlux(100), reference.next(100));
}

// Open point: a restore vector RLUXUT cannot have written is refused with one
// line and the generator keeps its state.
TEST(Ranlux, RestoreVectorThatRluxutCannotWriteIsRefused) {
  rluxgo_quietly(1, 2024);
  ranlux(7);
  std::int32_t good[25];
  RLUXUT(good);
  const std::int32_t lag_word = good[24] < 0 ? -good[24] : good[24];
  const std::int32_t sign = good[24] < 0 ? -1 : 1;
  // Clears the last four digits, the two lag positions, and keeps level and place in the group. At
  // level 1 after 7 numbers this is 1070000.
  const std::int32_t level_and_count = lag_word / 10000 * 10000;

  struct Case {
    int word;  // 1 to 25
    std::int32_t value;
    const char* reason;
  };
  // Lag pairs are refused when one is outside 1 to 24, as in (0, 10) and (25, 11), and also when
  // their distance is not that of the initial 24 and 10, as in (24, 9). INT_MIN has no positive
  // counterpart in 32 bits, so it must be caught without negating it. 1 << 24 is the first value
  // too large for a seed.
  const Case cases[] = {
      {25, sign * (level_and_count + 0 + 100 * 10), " HOLDS LAG POSITIONS RLUXUT CANNOT WRITE"},
      {25, sign * (level_and_count + 25 + 100 * 11), " HOLDS LAG POSITIONS RLUXUT CANNOT WRITE"},
      {25, sign * (level_and_count + 24 + 100 * 9), " HOLDS LAG POSITIONS RLUXUT CANNOT WRITE"},
      {25, sign * (level_and_count + 24 + 100 * 0), " HOLDS LAG POSITIONS RLUXUT CANNOT WRITE"},
      {25, sign * (lag_word % 10000 + 10000 * 24 + 1000000), " HOLDS A GROUP POSITION ABOVE 23"},
      {25, INT_MIN, " HOLDS LAG POSITIONS RLUXUT CANNOT WRITE"},
      {1, 1 << 24, " IS NOT A SEED FROM 0 TO 16777215"},
      {13, -1, " IS NOT A SEED FROM 0 TO 16777215"},
  };
  for (const Case& c : cases) {
    std::int32_t bad[25];
    // Only one word differs from a vector that RLUXUT wrote, so the refusal can only come from
    // that word.
    std::copy(good, good + 25, bad);
    bad[c.word - 1] = c.value;
    const Position before = position();
    std::int32_t state_before[25];
    RLUXUT(state_before);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  " RANLUX ILLEGAL STATE VECTOR RLUXIN, WORD%2d =%12d%s; STATE UNCHANGED\n", c.word,
                  c.value, c.reason);
    EXPECT_EQ(captured_stdout([&] { RLUXIN(bad); }), expected);
    std::int32_t state_after[25];
    RLUXUT(state_after);
    EXPECT_TRUE(std::equal(state_before, state_before + 25, state_after)) << c.value;
    EXPECT_EQ(position().seed, before.seed);
    EXPECT_EQ(position().k1, before.k1);
  }
  // After all the refusals the sequence must go on from the 7 numbers drawn before the first of
  // them.
  ReferenceGenerator reference(2024, 48);
  reference.next(7);
  EXPECT_EQ(ranlux(50), reference.next(50));
}

TEST(Ranlux, RefusedRestoreBeforeFirstUseLeavesTheDefaultsToCome) {
  in_fresh_process([] {
    std::int32_t words[25] = {};
    words[24] = 3000000;  // lag positions 0 and 0
    const std::string printed = captured_stdout([&] { RLUXIN(words); });
    EXPECT_EQ(printed.rfind(" RANLUX ILLEGAL STATE VECTOR RLUXIN, WORD25 =", 0), 0u) << printed;
    EXPECT_EQ(captured_stdout([] { ranlux(1); }).rfind(" RANLUX DEFAULT INITIALIZATION:", 0), 0u);
  });
}

// Open point: a negative length delivers nothing and changes nothing, after
// one line; not even the default initialization happens.
TEST(Ranlux, NegativeLengthDeliversNothingAndChangesNothing) {
  in_fresh_process([] {
    // 7 lies outside the range of delivered numbers, so a stored number could not be mistaken for
    // it.
    float untouched[3] = {7, 7, 7};
    EXPECT_EQ(captured_stdout([&] { RANLUX(untouched, -3); }),
              " RANLUX ILLEGAL LENGTH, LENV =          -3  NOTHING DELIVERED, STATE UNCHANGED\n");
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(position().seed, 0);  // still never initialized

    rluxgo_quietly(2, 8);
    ranlux(30);
    captured_stdout([&] { RANLUX(untouched, -1000); });
    // 30 delivered numbers pass one group end at level 2, which adds 97 - 24 = 73 discarded ones.
    EXPECT_EQ(position().k1, 30 + 73);
    ReferenceGenerator reference(8, 97);
    reference.next(30);
    EXPECT_EQ(ranlux(40), reference.next(40));
  });
}

// Open point: negative skip counts cannot be honoured; after one line the
// generator starts at the beginning of the sequence with count 0.
TEST(Ranlux, NegativeSkipCountSkipsNothing) {
  // Either count alone or both may be negative. In the pair 10 and -1 the valid 10 is dropped as
  // well, and the reported count is 0.
  for (const auto& [k1, k2] : {std::pair{-5, 0}, std::pair{10, -1}, std::pair{-1, -1}}) {
    const std::string printed = captured_stdout([&] { RLUXGO(2, 77, k1, k2); });
    char expected[120];
    std::snprintf(expected, sizeof expected,
                  " RANLUX ILLEGAL COUNT RLUXGO:%12d%12d  NEGATIVE, NOTHING SKIPPED, COUNT SET TO "
                  "0\n",
                  k1, k2);
    // Searched for rather than compared whole, because RLUXGO prints its other lines around this
    // one.
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    const Position at = position();
    EXPECT_EQ(at.k1, 0);
    EXPECT_EQ(at.k2, 0);
    EXPECT_EQ(ranlux(40), ReferenceGenerator(77, 97).next(40));
  }
}

}  // namespace
