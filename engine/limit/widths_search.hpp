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
#include <cstring>
#include <limits>
#include <vector>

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

// --- taking every difference -------------------------------------------------

// These helpers are always inlined: the ABI of vector arguments does not
// matter.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four doubles in one vector (two SSE2 registers in the portable build): the
// operations act lane by lane with the same rounding as on single doubles.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef std::int64_t Indices __attribute__((vector_size(4 * sizeof(std::int64_t))));

[[gnu::always_inline]] inline Lanes load_lanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Lane by lane (w > f) ? w : f.
[[gnu::always_inline]] inline Lanes larger_lanes(Lanes w, Lanes f) {
  return w > f ? w : f;
}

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

// The widths of eight consecutive m at once, one m per lane: f(m + j) for
// j = 0..7 into out, where g holds the gaps of m with count >= 8 starts
// (m + j has count - j). For each start i the lanes take the differences of
// eight gap lengths from one broadcast position, so one load feeds four
// differences, and four starts run side by side to hide the latency of the
// maximum. Every lane is a running maximum of its own m, bit for bit the
// plain loop's (see the top of the file).
template <class Gaps>
[[gnu::always_inline]] inline void eight_widths(const Gaps& g, std::int64_t count, double out[8]) {
  const std::int64_t common = count - 7;  // starts that every lane has
  const Lanes zero = {0, 0, 0, 0};
  Lanes a0 = zero, a1 = zero, b0 = zero, b1 = zero, c0 = zero, c1 = zero, d0 = zero, d1 = zero;
  std::int64_t i = 0;
  for (; i + 4 <= common; i += 4) {
    a0 = larger_lanes(g.values4(i, 0), a0);
    a1 = larger_lanes(g.values4(i, 4), a1);
    b0 = larger_lanes(g.values4(i + 1, 0), b0);
    b1 = larger_lanes(g.values4(i + 1, 4), b1);
    c0 = larger_lanes(g.values4(i + 2, 0), c0);
    c1 = larger_lanes(g.values4(i + 2, 4), c1);
    d0 = larger_lanes(g.values4(i + 3, 0), d0);
    d1 = larger_lanes(g.values4(i + 3, 4), d1);
  }
  for (; i < common; ++i) {
    a0 = larger_lanes(g.values4(i, 0), a0);
    a1 = larger_lanes(g.values4(i, 4), a1);
  }
  a0 = larger_lanes(larger_lanes(d0, c0), larger_lanes(b0, a0));
  a1 = larger_lanes(larger_lanes(d1, c1), larger_lanes(b1, a1));
  double lane[8];
  std::memcpy(lane, &a0, sizeof a0);
  std::memcpy(lane + 4, &a1, sizeof a1);
  for (std::int64_t j = 0; j < 8; ++j) {
    double f = lane[j];
    for (std::int64_t t = common; t < count - j; ++t) f = larger(g.value_shifted(t, j), f);
    out[j] = f;
  }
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

// Blocks of start positions: tiles of kTile = 16 differences, evaluated
// together in the vector unit, grouped kFan = 4 at a time into blocks of 64
// and 256 start positions; below them subtiles of 4, over which the lists of
// a chunk of m are taken. A block is entered only if its bound is not at
// most the best width found so far; inside it the bounds of its 4 parts are
// formed together (one vector). A bound exceeds the widths it covers by about
// the width of the block's own events, so the fine levels prune where the
// coarse ones cannot, and the coarse ones make skipped regions cheap. Coarser
// blocks are hardly ever skipped (their bound exceeds the widths by more than
// the spread of the widths) and cost more to copy than they save.
//
// The bound of block j of stride S (starts S j .. S j + S - 1) for the gap k
// is x[S j + S - 1 + k] - x[S j]: for fixed k two positions S apart from one
// block to the next. The kernels keep copies of the positions at stride S, one
// row per residue (row r, entry j = x[S j + r]), so that the bounds of
// consecutive blocks are differences of two contiguous rows and vectorise.
// Entries past the last position are +inf: a bound that reaches them is +inf
// or NaN and never lets a block be skipped.
constexpr std::int64_t kSubtile = 4;
constexpr std::int64_t kFan = 4;
constexpr int kLevels = 4;  // strides 4, 16, 64, 256
constexpr std::int64_t stride_of(int level) {
  std::int64_t s = kSubtile;
  for (int l = 0; l < level; ++l) s *= kFan;
  return s;
}
constexpr std::int64_t kStride[kLevels] = {stride_of(0), stride_of(1), stride_of(2), stride_of(3)};
constexpr int kTileLevel = 1;  // the level of the tiles, above that of the subtiles
constexpr std::int64_t kTile = kStride[kTileLevel];
constexpr std::int64_t kSubtilesPerTile = kTile / kSubtile;

// Rows of one stride, each long enough for the bounds of every block and of
// the up to kFan - 1 blocks past the last one that a group of parts may hold.
struct StridedRows {
  std::int64_t stride = 0;
  std::int64_t row_length = 0;
  const double* rows = nullptr;

  static std::int64_t length_for(std::int64_t size, std::int64_t stride) {
    return size / stride + kFan + 4;
  }
  // The entry j of row r is rows[r * row_length + j].
  const double* row(std::int64_t r) const { return rows + r * row_length; }
};

// Strides used for size positions: the coarser ones only where they hold
// several blocks, so that small sets need little memory.
inline int levels_for(std::int64_t size) {
  int levels = kTileLevel + 1;
  while (levels < kLevels && kStride[levels] * 4 <= size) ++levels;
  return levels;
}

// Fills storage (resized to fit) with the rows of x[0..size-1] for every
// stride and returns them.
inline void build_strided(const double x[], std::int64_t size, std::vector<double>& storage,
                          std::int64_t offset, StridedRows out[kLevels]) {
  std::int64_t total = 0;
  const int levels = levels_for(size);
  for (int l = 0; l < levels; ++l) total += kStride[l] * StridedRows::length_for(size, kStride[l]);
  storage.resize(static_cast<std::size_t>(offset + total));
  double* at = storage.data() + offset;
  const double inf = std::numeric_limits<double>::infinity();
  for (int l = 0; l < kLevels; ++l) {
    const std::int64_t stride = kStride[l];
    const std::int64_t length = l < levels ? StridedRows::length_for(size, stride) : 0;
    for (std::int64_t r = 0; r < stride; ++r) {
      double* row = at + r * length;
      for (std::int64_t j = 0; j < length; ++j) {
        const std::int64_t i = stride * j + r;
        row[j] = i < size ? x[i] : inf;
      }
    }
    out[l].stride = stride;
    out[l].row_length = length;
    out[l].rows = at;
    at += stride * length;
  }
}

// True if x[0..size-1] equals, value for value, the positions that
// build_strided copied into the rows of its finest stride at rows (each of
// row_length entries): the copies then serve for these positions.
inline bool same_as_copied(const double x[], std::int64_t size, const double* rows,
                           std::int64_t row_length) {
  if (row_length < size / kStride[0] + 1) return false;
  bool same = true;
  for (std::int64_t r = 0; r < kStride[0] && same; ++r) {
    const double* row = rows + r * row_length;
    for (std::int64_t j = 0; kStride[0] * j + r < size; ++j)
      same &= row[j] == x[kStride[0] * j + r];
  }
  return same;
}

// Fills rows[] of each level for the gap k: bound of block j at level l is
// formed from hi[l][j] and lo[l][j].
struct LevelRows {
  int levels;  // strides in use, from the finest
  const double* hi[kLevels];
  const double* lo[kLevels];
};
// Only the first `levels` strides are set up (the others are not used).
inline LevelRows rows_for_gap(const StridedRows strided[kLevels], std::int64_t k,
                              int levels = kLevels) {
  LevelRows r;
  r.levels = 0;
  for (int l = 0; l < levels && strided[l].row_length > 0; ++l) {
    ++r.levels;
    const std::int64_t s = kStride[l];  // a constant power of two: no division
    const std::int64_t t = s - 1 + k;
    r.hi[l] = strided[l].row(t % s) + t / s;
    r.lo[l] = strided[l].row(0);
  }
  return r;
}

// Differences of one m on plain positions: gap(i) = x[i+k] - x[i], and the
// bounds of blocks of start positions (used only on nondecreasing positions).
struct PlainGaps {
  const double* lo;
  const double* hi;  // lo + k
  LevelRows rows;    // strided copies of the positions; unused where no bound holds
  [[gnu::always_inline]] double value(std::int64_t i) const { return hi[i] - lo[i]; }
  // gap(i) of the gap length k + j, and those of k + j .. k + j + 3.
  [[gnu::always_inline]] double value_shifted(std::int64_t i, std::int64_t j) const {
    return hi[i + j] - lo[i];
  }
  [[gnu::always_inline]] Lanes values4(std::int64_t i, std::int64_t j) const {
    return load_lanes(hi + i + j) - lo[i];
  }
  // gap(i .. i + 3).
  [[gnu::always_inline]] Lanes starts4(std::int64_t i) const {
    return load_lanes(hi + i) - load_lanes(lo + i);
  }
  [[gnu::always_inline]] int levels() const { return rows.levels; }
  [[gnu::always_inline]] double bound(int level, std::int64_t j) const {
    return rows.hi[level][j] - rows.lo[level][j];
  }
  [[gnu::always_inline]] void bounds(int level, std::int64_t first, double out[kFan]) const {
    const double* h = rows.hi[level] + first;
    const double* l = rows.lo[level] + first;
    for (std::int64_t p = 0; p < kFan; ++p) out[p] = h[p] - l[p];
  }
  // The bounds of blocks first .. first + 3 of a level, as one vector.
  [[gnu::always_inline]] Lanes bounds4(int level, std::int64_t first) const {
    return load_lanes(rows.hi[level] + first) - load_lanes(rows.lo[level] + first);
  }
};

// Differences of one m on the mixture with background share s, rest = 1 - s.
struct MixedGaps {
  const double* sig;
  const double* sig_hi;
  const double* bkg;
  const double* bkg_hi;
  double s;
  double rest;
  LevelRows sig_rows;
  LevelRows bkg_rows;
  [[gnu::always_inline]] double value(std::int64_t i) const {
    return (bkg_hi[i] - bkg[i]) * s + rest * (sig_hi[i] - sig[i]);
  }
  [[gnu::always_inline]] double value_shifted(std::int64_t i, std::int64_t j) const {
    return (bkg_hi[i + j] - bkg[i]) * s + rest * (sig_hi[i + j] - sig[i]);
  }
  [[gnu::always_inline]] Lanes values4(std::int64_t i, std::int64_t j) const {
    return (load_lanes(bkg_hi + i + j) - bkg[i]) * s + rest * (load_lanes(sig_hi + i + j) - sig[i]);
  }
  [[gnu::always_inline]] Lanes starts4(std::int64_t i) const {
    return (load_lanes(bkg_hi + i) - load_lanes(bkg + i)) * s +
           rest * (load_lanes(sig_hi + i) - load_lanes(sig + i));
  }
  [[gnu::always_inline]] int levels() const { return sig_rows.levels; }
  [[gnu::always_inline]] double bound(int level, std::int64_t j) const {
    return (bkg_rows.hi[level][j] - bkg_rows.lo[level][j]) * s +
           rest * (sig_rows.hi[level][j] - sig_rows.lo[level][j]);
  }
  [[gnu::always_inline]] void bounds(int level, std::int64_t first, double out[kFan]) const {
    const double* bh = bkg_rows.hi[level] + first;
    const double* bl = bkg_rows.lo[level] + first;
    const double* sh = sig_rows.hi[level] + first;
    const double* sl = sig_rows.lo[level] + first;
    for (std::int64_t p = 0; p < kFan; ++p) out[p] = (bh[p] - bl[p]) * s + rest * (sh[p] - sl[p]);
  }
  [[gnu::always_inline]] Lanes bounds4(int level, std::int64_t first) const {
    return (load_lanes(bkg_rows.hi[level] + first) - load_lanes(bkg_rows.lo[level] + first)) * s +
           rest * (load_lanes(sig_rows.hi[level] + first) - load_lanes(sig_rows.lo[level] + first));
  }
};

// Entries that a list of tiles or subtiles for n events may need: every
// subtile, and the four that a listing step writes past the last one it
// keeps.
inline std::size_t list_capacity(std::int64_t n) {
  return static_cast<std::size_t>(n < 0 ? 8 : n / kSubtile + 8);
}

// The widths of up to eight consecutive m at once over listed subtiles only:
// out[j] = f(m + j) for j < lanes (lanes <= 8), where g holds the gaps of m
// with count starts (m + j has count - j), subtiles[0..size) are the
// subtiles (4 starts each, increasing) that may hold a start wider than
// floor for any of these m, and floor is a width that every one of these
// f(m + j) is known to reach. The starts outside the listed subtiles have
// gaps at most floor, so each f(m + j) is the maximum of floor and the gaps
// of the listed starts: every lane starts from floor (a number, never -0 as
// it comes from a width) and takes (w > f) ? w : f, so its bits are the plain
// loop's (see the top of the file). Subtiles whose every start is a start of
// all eight m take eight lanes from one broadcast position, as eight_widths
// does; the others, at the end of the range, take their starts one m at a
// time.
template <class Gaps>
[[gnu::always_inline]] inline void listed_widths(const Gaps& g, std::int64_t count,
                                                 const std::int64_t subtiles[], std::int64_t size,
                                                 double floor, std::int64_t lanes, double out[8]) {
  // Starts i < full are starts of all eight m, and x[i + k + 7] exists.
  const std::int64_t full = count - 7;
  const Lanes start = {floor, floor, floor, floor};
  Lanes a0 = start, a1 = start, b0 = start, b1 = start, c0 = start, c1 = start, d0 = start,
        d1 = start;
  // The list is increasing: the subtiles at the end of the range come last.
  std::int64_t t = 0;
  for (; t < size && subtiles[t] * kSubtile + kSubtile <= full; ++t) {
    const std::int64_t i = subtiles[t] * kSubtile;
    a0 = larger_lanes(g.values4(i, 0), a0);
    a1 = larger_lanes(g.values4(i, 4), a1);
    b0 = larger_lanes(g.values4(i + 1, 0), b0);
    b1 = larger_lanes(g.values4(i + 1, 4), b1);
    c0 = larger_lanes(g.values4(i + 2, 0), c0);
    c1 = larger_lanes(g.values4(i + 2, 4), c1);
    d0 = larger_lanes(g.values4(i + 3, 0), d0);
    d1 = larger_lanes(g.values4(i + 3, 4), d1);
  }
  a0 = larger_lanes(larger_lanes(d0, c0), larger_lanes(b0, a0));
  a1 = larger_lanes(larger_lanes(d1, c1), larger_lanes(b1, a1));
  double lane[8];
  std::memcpy(lane, &a0, sizeof a0);
  std::memcpy(lane + 4, &a1, sizeof a1);
  // The subtiles at the end of the range, lane by lane.
  for (; t < size; ++t) {
    const std::int64_t first = subtiles[t] * kSubtile;
    for (std::int64_t j = 0; j < lanes; ++j) {
      const std::int64_t end = std::min(first + kSubtile, count - j);
      double f = lane[j];
      for (std::int64_t i = first; i < end; ++i) f = larger(g.value_shifted(i, j), f);
      lane[j] = f;
    }
  }
  for (std::int64_t j = 0; j < lanes; ++j) out[j] = lane[j];
}

// First i among the starts (below count) of the listed subtiles with
// gap(i) == width, or -1.
template <class Gaps>
[[gnu::always_inline]] inline std::int64_t locate_listed(const Gaps& g, std::int64_t count,
                                                         const std::int64_t subtiles[],
                                                         std::int64_t size, double width) {
  if (!(width > 0)) return -1;
  const Lanes w = {width, width, width, width};
  for (std::int64_t t = 0; t < size; ++t) {
    const std::int64_t first = subtiles[t] * kSubtile;
    const std::int64_t end = std::min(first + kSubtile, count);
    if (end - first == kSubtile) {
      // Four gaps compared at once; the subtile is searched only on a match.
      const auto match = g.starts4(first) == w;
      if (!(match[0] | match[1] | match[2] | match[3])) continue;
    }
    for (std::int64_t i = first; i < end; ++i) {
      if (g.value(i) == width) return i;
    }
  }
  return -1;
}

// Requires positions (and s) for which Gaps::bound holds, see the top of file.
template <class Gaps>
class BoundedSearch {
 public:
  BoundedSearch(const Gaps& g, std::int64_t count) : g_(g), count_(count) {}

  // Raises the best width to floor, a width the result is known to reach
  // (the widths grow with m on ordered positions); no start is recorded.
  [[gnu::always_inline]] void raise_to(double floor) {
    if (floor > best_) best_ = floor;
  }

  // Tile j (starts 16 j .. 16 j + 15), unless its bound rules it out.
  [[gnu::always_inline]] void try_tile(std::int64_t j) {
    if (g_.bound(kTileLevel, j) <= best_) return;
    visit<kTileLevel>(j);
  }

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
    switch (g_.levels()) {
      case 4:
        return run_from<3>();
      case 3:
        return run_from<2>();
      default:
        return run_from<1>();
    }
  }

  template <int top>
  [[gnu::always_inline]] void run_from() {
    const std::int64_t blocks = (count_ + kStride[top] - 1) / kStride[top];
    for (std::int64_t j = 0; j < blocks; ++j) {
      if (g_.bound(top, j) <= best_) continue;
      visit<top>(j);
    }
  }

  double best() const { return best_; }
  // Differences evaluated by run(), a measure of how well the bounds pruned.
  std::int64_t evaluated() const { return evaluated_; }
  // Start of the widest interval found (the first of equal ones within the
  // block that gave it), or -1 if none is wider than 0.
  std::int64_t winner() const { return at_ < 0 ? -1 : locate(g_, at_, at_ + span_, best_); }

 private:
  // Block j of level Level, whose bound is known not to be at most best_.
  template <int Level>
  [[gnu::always_inline]] void visit(std::int64_t j) {
    if constexpr (Level == kTileLevel) {
      const std::int64_t first = j * kTile;
      const std::int64_t end = std::min(first + kTile, count_);
      evaluated_ += end - first;
      if (end - first == kTile) {
        // Four lanes of four: each lane's maximum starts from best_, which
        // is a number, so no lane becomes a NaN.
        constexpr std::int64_t kLanes = 4;
        double lane[kLanes];
        for (std::int64_t p = 0; p < kLanes; ++p) lane[p] = larger(g_.value(first + p), best_);
        for (std::int64_t q = kLanes; q < kTile; q += kLanes) {
          for (std::int64_t p = 0; p < kLanes; ++p) {
            lane[p] = larger(g_.value(first + q + p), lane[p]);
          }
        }
        const double v = larger(larger(lane[3], lane[2]), larger(lane[1], lane[0]));
        if (v > best_) {
          best_ = v;
          at_ = first;
          span_ = kTile;
        }
      } else {
        for (std::int64_t i = first; i < end; ++i) try_start(i);
      }
    } else {
      const std::int64_t first = j * kFan;
      // Parts that hold at least one start position.
      const std::int64_t parts = std::min<std::int64_t>(
          kFan, (count_ + kStride[Level - 1] - 1) / kStride[Level - 1] - first);
      double bound[kFan];
      g_.bounds(Level - 1, first, bound);
      // The parts to enter, as bits; the loop over them mispredicts only once.
      unsigned enter = 0;
      for (std::int64_t p = 0; p < kFan; ++p) enter |= unsigned(!(bound[p] <= best_)) << p;
      enter &= (1u << parts) - 1;
      while (enter != 0) {
        const int p = __builtin_ctz(enter);
        enter &= enter - 1;
        // best_ may have grown since the bits were formed.
        if (bound[p] <= best_) continue;
        visit<Level - 1>(first + p);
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

// The widths of m = 0, 1, 2, ... in turn, mostly in chunks of m.
//
// On ordered positions the computed widths grow with m. The gap of start i
// for m + 1 has a larger minuend than that for m, so it is at least as large
// (monotone rounding, as above); the last start of m, n - m, is not a start
// of m + 1, but its gap x[n+1] - x[n-m] is at most that of start n - m - 1
// for m + 1. So f(m1 - 1) is a floor for every m of a chunk m1 .. m2, and a
// tile whose bound for the chunk's largest gap, m2 + 1, is at most that floor
// holds no start that is wider for any m of the chunk. The chunk's tiles are
// listed from the blocks of 256 starts down, one level at a time and without
// branches (list_chunk). Within the chunk, inner chunks of up to 8 m keep the
// listed tiles whose bound for their own largest gap is above the floor, and
// of those the subtiles (4 starts) whose bound is; their widths are taken
// together over those subtiles, one m per vector lane (listed_widths): each
// is the maximum of the floor and the gaps of those subtiles, bit for bit
// the plain loop's. The chunk length adapts to how many tiles stay listed.
//
// Where a chunk would list too many tiles, f(m) comes from a search over the
// whole range by bounds (BoundedSearch), starting from the widest interval of
// the previous m (an interval holding one event more contains it) and from a
// remembered start; where that search too evaluates most differences
// (evenly spread events) every difference is taken for a while, then the
// bounds are tried again.
class WidthsSequence {
 public:
  // After a search that evaluated more than half of the differences, the next
  // take_all_for widths take every difference; each further such search
  // doubles that run, up to kTakeAllAtMost, and a search that prunes well
  // resets it.
  static constexpr std::int64_t kTakeAllFirst = 8;
  // Below this many start positions every difference is taken: the bounds
  // and their bookkeeping cost more than they save (measured).
  static constexpr std::int64_t kBoundedFrom = 4096;
  static constexpr std::int64_t kTakeAllAtMost = 1024;
  static constexpr std::int64_t kChunkFirst = 16;
  static constexpr std::int64_t kChunkAtMost = 64;
  // Without chunks, chunks of 2 are tried again after this many widths.
  static constexpr std::int64_t kChunkRetryAfter = 32;
  // Length of the inner chunks within a chunk.
  static constexpr std::int64_t kInnerChunk = 8;

  // Lists of tiles and subtiles, scratch of list_capacity(n) entries each,
  // kept by the caller.
  WidthsSequence(std::vector<std::int64_t>& listed, std::vector<std::int64_t>& inner,
                 std::vector<std::int64_t>& subtiles)
      : listed_(listed), inner_(inner), subtiles_(subtiles) {}

  std::int64_t previous_winner = -1;  // start of the previous m's widest interval
  std::int64_t take_all_left = 0;
  std::int64_t take_all_for = kTakeAllFirst;
  std::int64_t chunk_end = -1;  // last m of the current chunk
  std::int64_t chunk_length = kChunkFirst;
  std::int64_t since_chunk = 0;   // widths without chunks
  std::int64_t listed_count = 0;  // entries of the chunk's list of tiles
  std::int64_t inner_count = 0;   // entries of the inner chunk's list of subtiles
  std::int64_t batch_first = -1;  // widths f(batch_first .. + 7), taken together
  double batch[8] = {};
  std::int64_t inner_end = -1;  // last m of the inner chunk
  // f(inner_first + 1 .. inner_end), taken together over the inner chunk's
  // tiles when it starts; inner_first = -1 when none are.
  std::int64_t inner_first = -1;
  double inner_widths[8] = {};
  // The latest m and its width: the floor of a chunk that starts at m + 1.
  std::int64_t last_m = -1;
  double last_width = 0;

  // f(m) for gaps_for(m, levels), the Gaps of m with the bounds of the first
  // `levels` strides; n as for the kernels; hint: a start to try first, or
  // -1. Requires that the previous call was for m - 1, or a fresh state.
  template <class MakeGaps>
  [[gnu::always_inline]] double next(const MakeGaps& gaps_for, std::int64_t m, std::int64_t n,
                                     std::int64_t hint) {
    const double w = width_of(gaps_for, m, n, hint);
    last_m = m;
    last_width = w;
    return w;
  }

 private:
  template <class MakeGaps>
  [[gnu::always_inline]] double width_of(const MakeGaps& gaps_for, std::int64_t m, std::int64_t n,
                                         std::int64_t hint) {
    if (inner_first >= 0 && m > inner_first && m <= inner_end && m <= chunk_end) {
      return inner_widths[m - inner_first - 1];
    }
    const std::int64_t count = n - m + 1;
    if (m > chunk_end && chunk_length > 1 && m >= 1 && last_m == m - 1 && count >= kBoundedFrom &&
        take_all_left == 0) {
      list_chunk(gaps_for, m, n, last_width);
    }
    // Every difference needs no bounds, a chunk's member only the tiles'.
    const bool every = count < kBoundedFrom || take_all_left > 0;
    const auto g = gaps_for(m, every || m <= chunk_end ? 0 : kLevels);
    using Gaps = decltype(g);
    if (count < kBoundedFrom) {
      // Few start positions: the bounds cost more than they save.
      chunk_end = -1;
      previous_winner = -1;
      return every_difference(g, m, count);
    }
    if (take_all_left > 0) {
      --take_all_left;
      chunk_end = -1;
      const double w = every_difference(g, m, count);
      // The next search starts from this winner.
      previous_winner = take_all_left == 0 ? locate(g, 0, count, w) : -1;
      return w;
    }
    if (m <= chunk_end) {
      // An inner chunk m .. inner_end of the chunk. Its widths all reach
      // f(m - 1) (the widths grow with m), and a start outside the chunk's
      // tiles has no gap above that floor for any m of the chunk; of those
      // tiles, the ones whose bound for the inner chunk's largest gap is not
      // above the floor hold none either, nor do such subtiles of the
      // others. So each width is the maximum of the floor and the gaps of
      // the remaining subtiles, taken together.
      inner_end = std::min(m + kInnerChunk - 1, chunk_end);
      const std::int64_t tiles = (count + kTile - 1) / kTile;
      const auto inner_gaps = gaps_for(inner_end, kTileLevel + 1);
      const std::int64_t kept = pick(listed_, listed_count, inner_gaps, last_width, tiles, inner_);
      inner_count = split(inner_, kept, inner_gaps, last_width, count, subtiles_);
      listed_widths(g, count, subtiles_.data(), inner_count, last_width, inner_end - m + 1,
                    inner_widths);
      inner_first = m - 1;
      if (inner_end == chunk_end) {
        // A search after the chunk starts from its last widest interval.
        const std::int64_t at = locate_listed(inner_gaps, n - inner_end + 1, subtiles_.data(),
                                              inner_count, inner_widths[inner_end - m]);
        if (at >= 0) previous_winner = at;
      }
      return inner_widths[0];
    }
    BoundedSearch<Gaps> search(g, count);
    search.try_start(previous_winner);
    search.try_start(previous_winner - 1);
    search.try_start(hint);
    search.run();
    previous_winner = search.winner();
    if (2 * search.evaluated() > count) {
      take_all_left = take_all_for;
      take_all_for = std::min(2 * take_all_for, kTakeAllAtMost);
      return search.best();
    }
    take_all_for = kTakeAllFirst;
    if (chunk_length == 1 && ++since_chunk >= kChunkRetryAfter) {
      chunk_length = 2;
      since_chunk = 0;
    }
    return search.best();
  }

  // f(m) from every difference, eight m at a time.
  template <class Gaps>
  [[gnu::always_inline]] double every_difference(const Gaps& g, std::int64_t m,
                                                 std::int64_t count) {
    if (batch_first >= 0 && m >= batch_first && m < batch_first + 8) return batch[m - batch_first];
    if (count < 8) return running_maximum(count, g);
    eight_widths(g, count, batch);
    batch_first = m;
    return batch[0];
  }

  // Room for size entries; the vectors only grow, so that nothing is
  // cleared or allocated per m.
  static std::int64_t* room(std::vector<std::int64_t>& v, std::int64_t size) {
    if (static_cast<std::int64_t>(v.size()) < size) v.resize(static_cast<std::size_t>(size));
    return v.data();
  }

  // The first size tiles of list below tiles whose bound under g is not at
  // most floor, into out, without branches; returns how many.
  template <class Gaps>
  [[gnu::always_inline]] static std::int64_t pick(const std::vector<std::int64_t>& list,
                                                  std::int64_t size, const Gaps& g, double floor,
                                                  std::int64_t tiles,
                                                  std::vector<std::int64_t>& out) {
    const std::int64_t* in = list.data();
    while (size > 0 && in[size - 1] >= tiles) --size;
    std::int64_t* to = room(out, size);
    std::int64_t kept = 0;
    for (std::int64_t t = 0; t < size; ++t) {
      to[kept] = in[t];
      kept += !(g.bound(kTileLevel, in[t]) <= floor);
    }
    return kept;
  }

  // The subtiles with starts below count of the tiles list[0..size), whose
  // bound under g is not at most floor, into out, without branches; returns
  // how many.
  template <class Gaps>
  [[gnu::always_inline]] static std::int64_t split(const std::vector<std::int64_t>& list,
                                                   std::int64_t size, const Gaps& g, double floor,
                                                   std::int64_t count,
                                                   std::vector<std::int64_t>& out) {
    const std::int64_t* in = list.data();
    std::int64_t* to = room(out, kSubtilesPerTile * size + kFan);
    const std::int64_t subtiles = (count + kSubtile - 1) / kSubtile;
    std::int64_t kept = 0;
    for (std::int64_t t = 0; t < size; ++t) {
      const std::int64_t first = in[t] * kFan;
      keep_four(g.bounds4(0, first), floor, first, subtiles, to, kept);
    }
    return kept;
  }

  // Starts the chunk m .. m + chunk_length - 1 from the width of m - 1,
  // a floor for all of them: its tiles are those whose bound for the chunk's
  // largest gap is above floor, found from the coarsest blocks down (a block
  // whose bound is at most floor holds no such tile). When more than an
  // eighth of the tiles are listed the chunk is not started (chunk_end stays
  // below m) and its length halves.
  template <class MakeGaps>
  [[gnu::always_inline]] void list_chunk(const MakeGaps& gaps_for, std::int64_t m, std::int64_t n,
                                         double floor) {
    const std::int64_t end = std::min(m + chunk_length - 1, n);
    const auto last = gaps_for(end, kLevels);
    const std::int64_t count = n - m + 1;
    const std::int64_t tiles = (count + kTile - 1) / kTile;
    // A chunk that would list more than this many tiles is not started:
    // the bounds do not prune here.
    const std::int64_t most = tiles / 8;
    std::int64_t kept = 0;
    switch (last.levels()) {
      case 4:
        kept = list_levels<3>(last, count, floor);
        break;
      case 3:
        kept = list_levels<2>(last, count, floor);
        break;
      default:
        kept = list_levels<1>(last, count, floor);
        break;
    }
    if (kept > most) {
      chunk_length = std::max<std::int64_t>(1, chunk_length / 2);
      return;
    }
    if (64 * kept < tiles) chunk_length = std::min(2 * chunk_length, kChunkAtMost);
    chunk_end = end;
    listed_count = kept;
    inner_end = m - 1;  // the first inner chunk starts at m
    inner_first = -1;
  }

  // The list of the blocks of level l: listed_ for the tiles and every
  // second level above, inner_ for the others.
  std::int64_t* list_of(int level) {
    return ((level - kTileLevel) % 2 == 0 ? listed_ : inner_).data();
  }

  // Appends to out at kept those of the blocks first .. first + 3 that are
  // below blocks and whose bounds are not at most floor, in increasing
  // order and without branches: four entries are written, and kept advances
  // by those that count.
  [[gnu::always_inline]] static void keep_four(Lanes bounds, double floor, std::int64_t first,
                                               std::int64_t blocks, std::int64_t* out,
                                               std::int64_t& kept) {
    // For each set of kept lanes (as bits), their offsets in order.
    alignas(32) static constexpr std::int64_t kOffsets[16][4] = {
        {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
        {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
        {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
    static constexpr std::int8_t kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const Lanes f = {floor, floor, floor, floor};
    const auto low = bounds <= f;  // a NaN bound is kept
    unsigned mask = 0;
    for (int p = 0; p < 4; ++p) mask |= unsigned(low[p] == 0 && first + p < blocks) << p;
    Indices at;
    std::memcpy(&at, kOffsets[mask], sizeof at);
    at += first;
    std::memcpy(out + kept, &at, sizeof at);
    kept += kCount[mask];
  }

  // The tiles below count whose bound under g is above floor, into listed_,
  // from the blocks of level top down; returns how many.
  template <int top, class Gaps>
  [[gnu::always_inline]] std::int64_t list_levels(const Gaps& g, std::int64_t count, double floor) {
    const std::int64_t blocks = (count + kStride[top] - 1) / kStride[top];
    std::int64_t* out = list_of(top);
    std::int64_t kept = 0;
    for (std::int64_t j = 0; j < blocks; j += kFan) {
      keep_four(g.bounds4(top, j), floor, j, blocks, out, kept);
    }
    if constexpr (top > kTileLevel) {
      return list_below<top - 1>(g, count, floor, kept);
    } else {
      return kept;
    }
  }

  // The blocks of level `level` whose bound is above floor, from the size
  // blocks of the level above listed.
  template <int level, class Gaps>
  [[gnu::always_inline]] std::int64_t list_below(const Gaps& g, std::int64_t count, double floor,
                                                 std::int64_t size) {
    const std::int64_t blocks = (count + kStride[level] - 1) / kStride[level];
    const std::int64_t* in = list_of(level + 1);
    std::int64_t* out = list_of(level);
    std::int64_t kept = 0;
    for (std::int64_t t = 0; t < size; ++t) {
      const std::int64_t first = in[t] * kFan;
      keep_four(g.bounds4(level, first), floor, first, blocks, out, kept);
    }
    if constexpr (level > kTileLevel) {
      return list_below<level - 1>(g, count, floor, kept);
    } else {
      return kept;
    }
  }

  std::vector<std::int64_t>& listed_;    // tiles that may hold a winner in the chunk
  std::vector<std::int64_t>& inner_;     // those that may in the inner chunk
  std::vector<std::int64_t>& subtiles_;  // their subtiles that may
};

}  // namespace uplim::detail
