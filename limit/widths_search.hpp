// The two ways the widths kernels find the largest of the differences
// gap(0..count-1) of one m: taking every difference (running_maximum), and
// skipping whole blocks of start positions by an upper bound (BoundedSearch).
// Both return the plain loop's result bit for bit; everything here is always
// inlined so that each compiled version of a kernel (SSE2, AVX2) has its own
// loops.
//
// Why a maximum may be taken in any order and still give the plain loop's
// bits: every comparison is (w > f) ? w : f with the running maximum f as the
// second operand, so a NaN difference never replaces f, f never becomes a NaN,
// and since f starts at +0 and only a strictly larger value replaces it, -0
// never enters. The result is the maximum of +0 and the differences that are
// numbers, a value whose bit pattern is unique.
//
// Why a block may be skipped. For nondecreasing positions (no NaN) and start
// positions i in [a, b], the gap x[i+k] - x[i] (k = m + 1) has
// x[i+k] <= x[b+k] and x[i] >= x[a]. A correctly rounded operation is a
// monotone function of its exact result (rounding to nearest never reverses
// an order), and the exact difference grows with the minuend and falls with
// the subtrahend, so the computed fl(x[i+k] - x[i]) <= fl(x[b+k] - x[a]): the
// bound of the block. The same holds for each step of the mixed gap
// fl(fl(fl(B[i+k] - B[i]) * s) + fl(r * fl(S[i+k] - S[i]))) with r = fl(1 - s):
// for s in [0, 1] both s and r are in [0, 1] (1 - s is exact or rounds within
// [0, 1]), a product with a factor >= 0 is monotone in the other factor, and a
// sum is monotone in both terms; so the gap is at most the same expression on
// the block's outer positions. Signed zeros compare equal and do not matter
// here. Infinities can make a bound NaN (inf - inf, inf * 0): the test below
// skips a block only when its bound is a number <= the best width so far, and
// a finite bound forces all positions and products inside the block to be
// finite, where the argument above holds. A block whose bound is not larger
// than the best width so far holds no difference that would replace it, so
// skipping it leaves the maximum unchanged.
#pragma once

#include <algorithm>
#include <cstdint>

namespace uplim::detail {

[[gnu::always_inline]] inline double larger(double w, double f) {
  return (w > f) ? w : f;
}

// True if x[0..len-1] is nondecreasing; a NaN makes it false.
[[gnu::always_inline]] inline bool nondecreasing(const double x[], std::int64_t len) {
  bool ordered = true;
  std::int64_t i = 0;
  // Whole chunks without early exit, so that the comparisons vectorise.
  constexpr std::int64_t kChunk = 256;
  for (; ordered && i + kChunk + 1 <= len; i += kChunk) {
    bool chunk = true;
    for (std::int64_t j = 0; j < kChunk; ++j) chunk &= (x[i + j] <= x[i + j + 1]);
    ordered = chunk;
  }
  for (; ordered && i + 1 < len; ++i) ordered = x[i] <= x[i + 1];
  return ordered;
}

// Differences of one m on plain positions: gap(i) = x[i+k] - x[i].
struct PlainGaps {
  const double* lo;
  const double* hi;  // lo + k
  double value(std::int64_t i) const { return hi[i] - lo[i]; }
  // At least every value(i) for i in [first, last] on nondecreasing positions.
  double bound(std::int64_t first, std::int64_t last) const { return hi[last] - lo[first]; }
};

// Differences of one m on the mixture with background share s, rest = 1 - s.
struct MixedGaps {
  const double* sig;
  const double* sig_hi;
  const double* bkg;
  const double* bkg_hi;
  double s;
  double rest;
  double value(std::int64_t i) const {
    return (bkg_hi[i] - bkg[i]) * s + rest * (sig_hi[i] - sig[i]);
  }
  double bound(std::int64_t first, std::int64_t last) const {
    return (bkg_hi[last] - bkg[first]) * s + rest * (sig_hi[last] - sig[first]);
  }
};

// --- taking every difference -------------------------------------------------

// One running maximum per slot of a tile: the loop over the slots is
// element-wise and vectorises with the build's own flags. Each pass feeds two
// consecutive tiles of differences into the slots.
constexpr std::int64_t kSlots = 16;
constexpr std::int64_t kPass = 2 * kSlots;
// Below this many differences, setting up and combining the slots costs more
// than the plain loop.
constexpr std::int64_t kTiledFrom = 4 * kPass;

template <class Gaps>
[[gnu::always_inline]] inline double running_maximum(std::int64_t count, const Gaps& g) {
  double f = 0;
  std::int64_t i = 0;
  if (count >= kTiledFrom) {
    double slot[kSlots] = {};
    for (; i + kPass <= count; i += kPass) {
      for (std::int64_t j = 0; j < kSlots; ++j) {
        slot[j] = larger(g.value(i + j), larger(g.value(i + kSlots + j), slot[j]));
      }
    }
    for (std::int64_t half = kSlots / 2; half >= 1; half /= 2) {
      for (std::int64_t j = 0; j < half; ++j) slot[j] = larger(slot[j + half], slot[j]);
    }
    f = slot[0];
  }
  for (; i < count; ++i) f = larger(g.value(i), f);
  return f;
}

// First i with gap(i) == width, or -1 (also for width 0, where no start wins).
template <class Gaps>
[[gnu::always_inline]] inline std::int64_t locate(const Gaps& g, std::int64_t first,
                                                  std::int64_t end, double width) {
  if (!(width > 0)) return -1;
  for (std::int64_t i = first; i < end; ++i) {
    if (g.value(i) == width) return i;
  }
  return -1;
}

// --- skipping by bounds ------------------------------------------------------

// Blocks of start positions: tiles of kTile differences, evaluated together in
// the vector unit, grouped kFan at a time into blocks of 256, 4096 and 65536.
// A block is entered only if its bound is not at most the best width found so
// far; inside it the bounds of all its kFan parts are formed together.
constexpr std::int64_t kTile = 16;
constexpr std::int64_t kFan = 16;
constexpr int kLevels = 3;

constexpr std::int64_t block_size(int level) {
  std::int64_t size = kTile;
  for (int l = 0; l < level; ++l) size *= kFan;
  return size;
}

// Requires positions (and s) for which Gaps::bound holds, see the top of file.
template <class Gaps>
class BoundedSearch {
 public:
  BoundedSearch(const Gaps& g, std::int64_t count) : g_(g), count_(count) {}

  // Takes gap(i) as a first candidate, if i is a start position.
  [[gnu::always_inline]] void try_start(std::int64_t i) {
    if (i < 0 || i >= count_) return;
    const double w = g_.value(i);
    if (w > best_) {
      best_ = w;
      at_ = i;
      span_ = 1;
    }
  }

  [[gnu::always_inline]] void run() {
    constexpr std::int64_t top = block_size(kLevels);
    for (std::int64_t first = 0; first < count_; first += top) {
      const std::int64_t end = std::min(first + top, count_);
      if (g_.bound(first, end - 1) <= best_) continue;
      visit<kLevels>(first, end);
    }
  }

  double best() const { return best_; }
  // Differences evaluated by run(), a measure of how well the bounds pruned.
  std::int64_t evaluated() const { return evaluated_; }
  // Start of the widest interval found (the first of equal ones within the
  // block that gave it), or -1 if none is wider than 0.
  std::int64_t winner() const { return at_ < 0 ? -1 : locate(g_, at_, at_ + span_, best_); }

 private:
  template <int Level>
  [[gnu::always_inline]] void visit(std::int64_t first, std::int64_t end) {
    if constexpr (Level == 0) {
      evaluated_ += end - first;
      if (end - first == kTile) {
        double v[kTile];
        for (std::int64_t j = 0; j < kTile; ++j) v[j] = larger(g_.value(first + j), best_);
        for (std::int64_t half = kTile / 2; half >= 1; half /= 2) {
          for (std::int64_t j = 0; j < half; ++j) v[j] = larger(v[j + half], v[j]);
        }
        if (v[0] > best_) {
          best_ = v[0];
          at_ = first;
          span_ = kTile;
        }
      } else {
        for (std::int64_t i = first; i < end; ++i) try_start(i);
      }
    } else {
      constexpr std::int64_t part = block_size(Level - 1);
      double bound[kFan];
      const std::int64_t parts = (end - first + part - 1) / part;
      for (std::int64_t p = 0; p < parts; ++p) {
        const std::int64_t a = first + p * part;
        bound[p] = g_.bound(a, std::min(a + part, end) - 1);
      }
      for (std::int64_t p = 0; p < parts; ++p) {
        if (bound[p] <= best_) continue;
        const std::int64_t a = first + p * part;
        visit<Level - 1>(a, std::min(a + part, end));
      }
    }
  }

  const Gaps& g_;
  std::int64_t count_;
  double best_ = 0;
  std::int64_t at_ = -1;
  std::int64_t span_ = 0;
  std::int64_t evaluated_ = 0;
};

// The widths of m = 0, 1, 2, ... in turn: each search starts from the widest
// interval of the previous m (an interval holding one event more contains it,
// so its width is at least the previous width) and from a remembered start
// position. Where the bounds prune badly (evenly spread events, small m) it
// takes every difference for a while, then tries the bounds again.
class WidthsSequence {
 public:
  // After a search that evaluated more than this share of the differences,
  // the next kTakeAllFor widths take every difference.
  static constexpr std::int64_t kTakeAllFor = 16;

  std::int64_t previous_winner = -1;  // start of the previous m's widest interval
  std::int64_t take_all_left = 0;

  template <class Gaps>
  [[gnu::always_inline]] double next(const Gaps& g, std::int64_t count, std::int64_t hint) {
    if (take_all_left > 0) {
      --take_all_left;
      const double w = running_maximum(count, g);
      // The next search starts from this winner.
      previous_winner = take_all_left == 0 ? locate(g, 0, count, w) : -1;
      return w;
    }
    BoundedSearch<Gaps> search(g, count);
    search.try_start(previous_winner);
    search.try_start(previous_winner - 1);
    search.try_start(hint);
    search.run();
    previous_winner = search.winner();
    if (2 * search.evaluated() > count) take_all_left = kTakeAllFor;
    return search.best();
  }
};

}  // namespace uplim::detail
